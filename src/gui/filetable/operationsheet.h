#pragma once
// The dialog bodies the file table and the tree browser share. A sheet starts one operation on
// its model; the model reports the outcome on the operation's OperationReport (message, error
// flag, alert flag); the sheet then opens the result box over itself, whose OK lowers the alert
// and closes the sheet after a success, and returns to it after a failure. A sheet shows only
// the outcomes of the calls it made itself while it was open: a late reply to a call made
// before it opened, or by a sheet that was cancelled or closed, shows in no sheet (the model
// still applies it to its rows). The two browsers differ in their look and in what
// each needs (see the subclasses).
#include "core/operations/operationreport.h"
#include "gui/components/messagesheet.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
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
// busy overlay, and the result box following the operation's alert. An outcome raised while
// no sheet was shown opens its box when the sheet is shown.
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
    // The report of the sheet's operation, set by the subclass's constructor before anything
    // is shown (may be null: no model).
    void setReport(OperationReport *report);
    OperationReport *report() const { return m_report; }
    // A call the sheet made (its number in the report; 0, nothing sent, is ignored): only the
    // outcomes of such calls open the result box.
    void own(quint64 call);
    SheetLook look() const { return m_look; }
    QVBoxLayout *frame() const { return m_frame; }
    QVBoxLayout *content() const { return m_content; }
    QHBoxLayout *buttonRow() const { return m_buttons; }
    // `confirmFirst` puts the confirm button before Cancel. `offWhileBusy` also turns it off
    // while the request runs.
    void addButtons(const char *confirmText, bool confirmFirst, bool offWhileBusy);
    void enableLoadingScreen();
    bool busy() const { return m_report && m_report->busy(); }
    virtual bool inputAcceptable() const { return true; }
    virtual void submit() = 0;
    virtual void retranslateContent() {}
    // How a success closes the sheet under the result box.
    virtual void closeAfterSuccess() { accept(); }
    void updateConfirm();
    void showEvent(QShowEvent *event) override;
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
    void followAlert();
    void dropBox();
    void retranslate();
    SheetLook m_look;
    QPointer<OperationReport> m_report;
    QSet<quint64> m_calls;  // the calls this sheet made while open
    bool m_boxFailed = false;  // the outcome in the box was a failure
    const char *m_titleText;
    const char *m_confirmText = nullptr;
    bool m_offWhileBusy = false;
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
