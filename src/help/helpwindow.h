#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "help/core/helphistory.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace talvorin::ui { class Prompter; }

namespace talvorin::help {

// The help window `Form2`: the contents list of the help file's titles and,
// in the same place, the read-only topic view, with buttons to go back to
// the contents, back through the topics seen and to the previous or next
// topic. The file is read once at opening for the contents and again for
// every topic shown, so an edited file shows at once. Modal: open it with
// exec().
class HelpWindow : public QDialog {
    Q_OBJECT
public:
    // `helpFile`: the file to read; nullopt when none was found (the window
    // then opens with the missing-file message). `history` outlives the
    // window: it is the run's.
    HelpWindow(ui::Prompter& prompter, HelpHistory& history,
          std::optional<std::filesystem::path> helpFile, QWidget* parent = nullptr);
    ~HelpWindow() override;

    // The text the topic view stands for, as the user sees it (line ends as
    // '\n'): the topic shown last, or the missing-file message.
    QString currentTopicText() const { return current_; }
    bool helpFileMissing() const { return missing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void loadContents();

    void showContents();
    void openEntry(int row);       // double-click (or Enter) on an entry
    void goBack();
    void page(int index);          // topicpagerbuttn(index): 1 "<<", 2 ">>"
    // Shows the topic of the navigator's selection (the empty title when
    // nothing is selected), reading the file again.
    void showSelectedTopic();
    void showSelectionInList();
    void listSelectionChanged();
    // A key or input that would edit the read-only topic view.
    bool refusesEdit(QEvent* event) const;
    void topicEdited();
    void putTopicText();

    ui::Prompter& prompter_;
    std::optional<std::filesystem::path> file_;
    std::vector<std::string> titles_;  // the list's entries, as read
    std::optional<HelpNavigator> navigator_;
    QString current_;
    bool missing_ = false;
    bool writingTopic_ = false;
    int topicWrites_ = 0;  // counts the texts put into the topic view
    bool writingList_ = false;

    // Each control's objectName is its form name, given after it.
    QPushButton* contentsButton_ = nullptr;             // topicbuttn
    QPushButton* backButton_ = nullptr;                 // backhelpbuttn
    std::array<QPushButton*, 2> pagerButtons_{};        // topicpagerbuttn(1), (2)
    QPlainTextEdit* topicView_ = nullptr;               // helptext
    QPushButton* exitButton_ = nullptr;                 // closehelpbuttn
    QListWidget* contentsList_ = nullptr;               // helplist
};

}  // namespace talvorin::help
