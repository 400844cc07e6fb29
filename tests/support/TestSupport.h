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

// Registers the test object with the program (TestRegistry.h); when it runs, sets up the
// environment before QApplication exists, then runs it.
#define QUORVEL_TEST_MAIN(TestClass) QUORVEL_TEST_MAIN_PREPARED(TestClass, [] {})

// The same, calling prepare() first: for what must be in place before the QApplication exists and
// only when this test runs (the program holds other tests). A box nobody expected must not hang
// the run: it is only reported.
#define QUORVEL_TEST_MAIN_PREPARED(TestClass, prepare)                                                                 \
    QUORVEL_REGISTER_TEST(                                                                                             \
        TestClass, prepare();                                                                                          \
        qputenv("QT_QPA_PLATFORM",                                                                                     \
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));          \
        testsupport::PrivateHomes homes; QApplication app(argc, argv); platform::UiChannel channel;                    \
        platform::setMessageSink(                                                                                      \
            [](const platform::MessageRecord& r) { qWarning("unexpected message box: %s", qPrintable(r.text)); });)
