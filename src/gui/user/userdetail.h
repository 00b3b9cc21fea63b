#pragma once
// The "Account detail" tab: seven rows of a localised label and the value in bold.
#include <QPointer>
#include <QWidget>

class QLabel;

namespace nuvexa {
class UserModel;
}

namespace nuvexa::gui {

class UserDetail : public QWidget {
    Q_OBJECT
public:
    explicit UserDetail(UserModel *userModel, QWidget *parent = nullptr);

    // For tests: the label and value widgets by the label's English text ("Gender: ").
    QLabel *labelFor(const QString &english) const;
    QLabel *valueFor(const QString &english) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Row {
        const char *english;
        QLabel *label;
        QLabel *value;
    };
    void refresh();
    void retranslate();

    QPointer<UserModel> m_model;
    QList<Row> m_rows;
};

}  // namespace nuvexa::gui
