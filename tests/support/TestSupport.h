// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What every test program of windows shares: the core tests' environment, the offscreen platform
// and helpers to record message boxes.

#include "CoreTestSupport.h"
#include "platform/MessageBox.h"

#include <QApplication>

namespace testsupport {

// Records every message box instead of showing it; questions get answerToQuestions.
class MessageRecorder {
public:
    MessageRecorder()
        : m_previous(platform::setMessageSink([this](platform::MessageRecord& r) {
              if (r.buttons == platform::MessageButtons::YesNo)
                  r.answer = answerToQuestions;
              boxes.push_back(r);
          }))
    {
    }
    ~MessageRecorder() { platform::setMessageSink(m_previous); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    std::vector<platform::MessageRecord> boxes;
    platform::MessageAnswer answerToQuestions = platform::MessageAnswer::No;
    QStringList texts() const
    {
        QStringList t;
        for (const auto& b : boxes)
            t << b.text;
        return t;
    }

private:
    platform::MessageSink m_previous;
};

} // namespace testsupport

// Sets up the environment before QApplication exists, then runs the test object.
#define QUORVEL_TEST_MAIN(TestClass)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        qputenv("QT_QPA_PLATFORM",                                                                                     \
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));          \
        testsupport::PrivateHomes homes;                                                                               \
        QApplication app(argc, argv);                                                                                  \
        platform::UiChannel channel;                                                                                   \
        /* A box nobody expected must not hang the run: it is only reported. */                                        \
        platform::setMessageSink(                                                                                      \
            [](const platform::MessageRecord& r) { qWarning("unexpected message box: %s", qPrintable(r.text)); });     \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
