/*
 * Gives each GUI test a fresh main window whose questions are answered from a queue filled
 * beforehand. Tests queue answers on the prompter, drive the window through widget and action
 * names, then read files or state back. Teardown fails the test if answers are left over or the
 * prompter recorded failures.
 */
#pragma once

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "app/mainwindow.h"
#include "support/scratch.h"
#include "support/scriptedprompter.h"
#include "support/widgetnames.h"

// gtest finds PrintTo by argument-dependent lookup, so it must share QString's namespace, which
// these macros open when Qt is built inside one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace talvorin::testing {

// A real main window on a scripted seam, with a scratch directory.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        window = std::make_unique<app::MainWindow>(prompter);
        window->show();
    }

    void TearDown() override
    {
        // Destroyed before the checks, so they also cover anything the window asks on its way out.
        window.reset();
        EXPECT_TRUE(prompter.queue.empty()) << prompter.queue.size() << " answers left unasked";
        EXPECT_TRUE(prompter.failures.isEmpty()) << prompter.failures.join("; ").toStdString();
    }

    template <class T>
    T* find(const char* name)
    {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    void click(const char* button) { QTest::mouseClick(find<QToolButton>(button), Qt::LeftButton); }
    void trigger(const char* action) { find<QAction>(action)->trigger(); }

    std::filesystem::path write(const std::string& name, const std::string& bytes)
    {
        const auto p = dir / name;
        writeBytes(p, bytes);
        return p;
    }

    static std::string read(const std::filesystem::path& p) { return readString(p); }

    // Chooses files of the scratch directory through OPEN. The dialog is the
    // command's first question, so its answer goes before any already queued.
    void select(const QStringList& names)
    {
        prompter.queue.push_front(ScriptedPrompter::OpenAnswer{QString::fromStdString(dir.string()), names});
        click(kOpenButton);
    }

    ui::AppState& state() { return window->state(); }

    // Order matters: dir refers into scratch, and window, declared last, is destroyed before the
    // prompter it was given.
    ScratchDir scratch{"talvorin-gui"};
    const std::filesystem::path& dir = scratch.path();
    ScriptedPrompter prompter;
    std::unique_ptr<app::MainWindow> window;
};

}  // namespace talvorin::testing
