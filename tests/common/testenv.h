#pragma once
// Test start-up: each test executable gets its own temporary HOME and XDG folders before the
// application object exists, so tests run in parallel without sharing settings, secrets or
// databases; secrets go to an in-memory store.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTest>

namespace nuvexa::test {

// How long a QTRY_ wait without its own time-out waits. A loaded machine running the checked
// build can need longer than Qt's five seconds for what a quiet one does at once; a wait still
// ends as soon as its condition holds.
inline constexpr int kWaitMs = 30000;

// Creates the temporary folders and sets the environment. Call before QApplication.
void prepareEnvironment();
// After the application object exists: in-memory secrets, settings at their defaults.
void prepareApplication();
// The temporary root of this run.
QString tempRoot();
// Before QApplication: the offscreen platform with one screen of `width` x `height` at 96 dpi.
// Returns the screen description's file, to remove once the application exists (empty on failure).
QString useOffscreenScreen(int width, int height);

}  // namespace nuvexa::test

#define NUVEXA_TEST_MAIN_IMPL(TestObject, AppClass)                                                                    \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        nuvexa::test::prepareEnvironment();                                                                            \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        nuvexa::test::prepareApplication();                                                                            \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// A GUI test on the offscreen platform with one screen of `width` x `height`.
#define NUVEXA_GUI_TEST_MAIN_ON_SCREEN(TestObject, width, height)                                                      \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        const QString screen = nuvexa::test::useOffscreenScreen((width), (height));                                    \
        if (screen.isEmpty())                                                                                          \
            return 1;                                                                                                  \
        nuvexa::test::prepareEnvironment();                                                                            \
        QApplication app(argc, argv);                                                                                  \
        QFile::remove(screen);                                                                                         \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        nuvexa::test::prepareApplication();                                                                            \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// Core tests: QCoreApplication. GUI tests: define NUVEXA_GUI_TEST before including, or use
// NUVEXA_GUI_TEST_MAIN.
#define NUVEXA_TEST_MAIN(TestObject) NUVEXA_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define NUVEXA_GUI_TEST_MAIN(TestObject) NUVEXA_TEST_MAIN_IMPL(TestObject, QApplication)

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), nuvexa::test::kWaitMs)
#define QTRY_VERIFY2(expr, messageExpression)                                                                          \
    QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), nuvexa::test::kWaitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, nuvexa::test::kWaitMs)
