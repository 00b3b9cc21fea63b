#pragma once
// Followed folders, the service's top folders and favourite files. So far only the state a
// new model starts with, and the reset used at sign-out; the lists and requests join later.
#include <QObject>

namespace nuvexa {

class FollowingFolderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(bool canLoadMore READ canLoadMore WRITE setCanLoadMore NOTIFY canLoadMoreChanged)
public:
    static constexpr int ADD_TO_FAVORITE = 1;
    static constexpr int REMOVE_FROM_FAVORITE = 0;

    explicit FollowingFolderModel(QObject *parent = nullptr) : QObject(parent) {}

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int v);
    bool canLoadMore() const { return m_canLoadMore; }
    void setCanLoadMore(bool v);

    // Back to the state of a new model, so that no other account's lists show after a
    // sign-out.
    Q_INVOKABLE void clear();

signals:
    void currentPageChanged();
    void canLoadMoreChanged();
    void cleared();

private:
    int m_currentPage = 0;
    bool m_canLoadMore = true;
};

}  // namespace nuvexa
