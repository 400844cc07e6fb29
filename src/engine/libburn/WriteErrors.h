// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The error objects that OnWriteError carries. A text of the engine's own is a plain error
// (type 0); a text from libburn is the inner error of an outer one naming the failed write
// (type 1), so the program shows libburn's words.

#include "engine/Engine.h"

#include <memory>

namespace engine::lb {

class NestedError final : public INestedErrorX {
public:
    explicit NestedError(QString text) : m_text(std::move(text)) {}
    QString get_Description() override { return m_text; }

private:
    QString m_text;
};

class WriteError final : public IWriteErrorX {
public:
    static std::shared_ptr<IWriteErrorX> own(const QString& text);
    static std::shared_ptr<IWriteErrorX> fromLibburn(const QString& outer, const QString& libburnText);

    std::int32_t get_ErrorType() override { return m_type; }
    QString get_Description() override { return m_text; }
    std::shared_ptr<INestedErrorX> get_InnerError() override { return m_inner; }

private:
    WriteError(std::int32_t type, QString text, std::shared_ptr<INestedErrorX> inner)
        : m_type(type), m_text(std::move(text)), m_inner(std::move(inner))
    {
    }
    std::int32_t m_type;
    QString m_text;
    std::shared_ptr<INestedErrorX> m_inner;
};

} // namespace engine::lb
