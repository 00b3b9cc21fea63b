#pragma once
// The summary at the top of the account page: the holder's picture, name and e-mail address
// in the middle, the Tallo balance and reward points beside them, and the account code,
// type, join date and expiry date spread across the row below.
#include <QPointer>
#include <QWidget>

class QLabel;

namespace nuvexa {
class UserModel;
}

namespace nuvexa::gui {

class SymbolCaption;

class UserInfo : public QWidget {
    Q_OBJECT
public:
    explicit UserInfo(UserModel *userModel, QWidget *parent = nullptr);

    // For tests: the value shown under each caption, by caption key.
    QLabel *valueLabel(const QString &englishCaption) const;
    QLabel *nameLabel() const { return m_name; }
    QLabel *emailLabel() const { return m_email; }

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Tile {
        SymbolCaption *caption;
        QLabel *value;
        const char *english;
    };
    QWidget *makeTileColumn(QList<Tile> &tiles);
    void refresh();
    void retranslate();

    QPointer<UserModel> m_model;
    QLabel *m_name;
    QLabel *m_email;
    QList<Tile> m_tiles;  // the visible tile column
    QList<Tile> m_ghostTiles;  // the invisible twin that keeps the middle column centred
    QList<Tile> m_items;  // the bottom row
};

}  // namespace nuvexa::gui
