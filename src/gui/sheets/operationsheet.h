#pragma once
// The dialog bodies the file table and the tree browser share. A sheet starts calls of one
// operation on its model and follows them (OperationCall): the outcome of its own call opens the
// result box over it, whose OK lowers the operation's alert and closes the sheet after a success,
// and returns to it after a failure. A sheet that closes abandons its calls: a late reply shows
// in no sheet (the model still applies it to its rows), and another sheet of the same operation
// is never held up by it. The two browsers differ in their look and in what each needs (see
// the subclasses).
#include "core/operations/followedcalls.h"
#include "core/operations/operationreport.h"
#include "gui/components/messagesheet.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nuvexa::gui {

class LoadingScreen;

// The file table's sheets: fixed sizes, fonts scaled from the dialog's. The tree browser's:
// minimum sizes, the screens' text styles and outlined fields.
enum class SheetLook { Table, Tree };

// "Message", the outcome (plain text, as the model holds it) and OK. Escape and the close
// button act as OK, so the operation's flags never stay raised behind a closed box.
class OperationResultBox : public MessageSheet {
    Q_OBJECT
public:
    // `acknowledge` is OK's work; `closeForm` closes the sheet under the box after a success.
    OperationResultBox(SheetLook look, const QString &message, bool error, std::function<bool()> acknowledge,
                       std::function<void()> closeForm, QWidget *parent);
    void accept() override;
    void reject() override { accept(); }

private:
    std::function<bool()> m_acknowledge;
    std::function<void()> m_closeForm;
};

// The frame of every sheet: a title, a rule, the content, the button row (Cancel closes; the
// confirm button is the default and is off while the input is not acceptable), an optional
// busy overlay over the sheet while a call of its own runs, and the result box of its own
// calls' outcomes.
class OperationSheet : public QDialog {
    Q_OBJECT
public:
    OperationResultBox *resultBox() const { return m_box; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    LoadingScreen *loadingScreen() const { return m_loading; }
    QLabel *titleLabel() const { return m_title; }

protected:
    // `title` and later `confirmText` are untranslated texts; `largeTitle` picks the bigger
    // title of the forms over the smaller one of the questions.
    OperationSheet(SheetLook look, const char *title, bool largeTitle, QWidget *parent);
    // The report of the sheet's operation, whose alert the result box's OK lowers (may be
    // null: no model).
    void setReport(OperationReport *report) { m_report = report; }
    OperationReport *report() const { return m_report; }
    // A call the sheet made (null, nothing sent, is ignored): its outcome opens the result box.
    void follow(OperationCall *call);
    SheetLook look() const { return m_look; }
    QVBoxLayout *frame() const { return m_frame; }
    QVBoxLayout *content() const { return m_content; }
    QHBoxLayout *buttonRow() const { return m_buttons; }
    // `confirmFirst` puts the confirm button before Cancel.
    void addButtons(const char *confirmText, bool confirmFirst);
    // The busy overlay, shown while a call of this sheet runs.
    void enableLoadingScreen();
    // True while a call of this sheet runs.
    bool busy() const;
    virtual bool inputAcceptable() const { return true; }
    virtual void submit() = 0;
    virtual void retranslateContent() {}
    // How a success closes the sheet under the result box.
    virtual void closeAfterSuccess() { accept(); }
    void updateConfirm();
    void changeEvent(QEvent *event) override;

    // Shared bodies.
    // "Name" and a name field holding `start`, in a centred row.
    QLineEdit *addNameRow(QLabel **label, const QString &start);
    // "Password", a masked field, and the reveal switch (beside the field in the table's look,
    // under it in the tree's).
    QLineEdit *addPasswordRow(QLabel **label, QCheckBox **reveal);
    // The bold, centred question of a confirmation.
    QLabel *addQuestion();

private:
    void showOutcome(const OperationResult &result);
    void abandonCalls();
    void retranslate();
    SheetLook m_look;
    QPointer<OperationReport> m_report;
    FollowedCalls m_calls;  // this sheet's calls still running
    bool m_boxFailed = false;  // the outcome in the box was a failure
    const char *m_titleText;
    const char *m_confirmText = nullptr;
    QLabel *m_title;
    QVBoxLayout *m_frame;
    QVBoxLayout *m_content;
    QHBoxLayout *m_buttons;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    LoadingScreen *m_loading = nullptr;
    QPointer<OperationResultBox> m_box;
};

}  // namespace nuvexa::gui
