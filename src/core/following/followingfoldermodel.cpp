#include "following/followingfoldermodel.h"

namespace nuvexa {

void FollowingFolderModel::setCurrentPage(int v)
{
    if (m_currentPage == v)
        return;
    m_currentPage = v;
    emit currentPageChanged();
}

void FollowingFolderModel::setCanLoadMore(bool v)
{
    if (m_canLoadMore == v)
        return;
    m_canLoadMore = v;
    emit canLoadMoreChanged();
}

void FollowingFolderModel::clear()
{
    setCurrentPage(0);
    setCanLoadMore(true);
    emit cleared();
}

}  // namespace nuvexa
