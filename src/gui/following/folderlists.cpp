#include "gui/following/folderlists.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/following/centrednamedelegate.h"
#include "gui/following/followingcommon.h"
#include "gui/following/followingtable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace nuvexa::gui {

// ---- shared ----

FolderListBase::FolderListBase(FollowingFolderModel *model, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_rows(new FollowTableModel(this)),
      m_table(new FollowTableView(this))
{
    m_table->setModel(m_rows);
    // The name: one block centred in its column, wrapped lines starting at one edge.
    m_table->setItemDelegateForColumn(0, new CentredNameDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // The keyboard reaches the row buttons.
    m_table->setFocusPolicy(Qt::StrongFocus);
    // A row is as tall as its name's lines, and never shorter than room for a name on two lines
    // and its button.
    const int rowHeight = std::max(m_table->fontMetrics().height() + 20, 2 * m_table->fontMetrics().lineSpacing() + 8);
    m_table->verticalHeader()->setMinimumSectionSize(rowHeight);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(m_table, &FollowTableView::rowButtonClicked, this, [this](int row) {
        // Where the keyboard is before the call's overlay takes it: its outcome's box gives it
        // back there.
        const QModelIndex current = m_table->currentIndex();
        m_keyboardRow = m_table->hasFocus() && current.isValid() ? current.row() : -1;
        pressButton(row);
    });
    if (m_model) {
        connect(m_model, &FollowingFolderModel::isLoadingActionFollowFolderDataChanged, this,
                &FolderListBase::updateBusy);
        connect(m_model, &FollowingFolderModel::isActionFollowFolderAlertChanged, this,
                &FolderListBase::showAlertIfRaised);
    }
}

void FolderListBase::setRows(const QList<QStringList> &rows)
{
    // A row is known by its place and its texts but the button's label, which changes with the
    // language and the follow mark: a new label repaints the row rather than replacing it.
    QList<FollowTableModel::Row> texts;
    for (int i = 0; i < rows.size(); ++i)
        texts.append(
            {QString::number(i) + QLatin1Char('\n') + rows[i].mid(0, rows[i].size() - 1).join(QLatin1Char('\n')),
             rows[i]});
    m_rows->setRows(texts);
    m_table->setButtonColumn(m_rows->columnCount() - 1);
}

void FolderListBase::openFolder(const QString &name, const QString &linkcode, bool isFollowing)
{
    if (!m_model)
        return;
    m_model->getListFileFromFolderLinkCode(linkcode);
    m_model->setSelectedFolder(SelectedFolder{name, linkcode, isFollowing});
    emit folderOpened(linkcode);
}

void FolderListBase::focusFolder(const QString &linkcode)
{
    const int listed = rowOf(linkcode);
    const int row = std::max(0, listed);
    m_table->setFocus(Qt::OtherFocusReason);
    if (row < m_rows->rowCount()) {
        // On the folder's button only when the folder is still listed: the first row is another.
        m_table->setCurrentRow(row, listed >= 0);
        m_table->scrollTo(m_table->currentIndex());
    }
}

void FolderListBase::updateBusy() { m_loading->setActive(busy()); }

void FolderListBase::follow(OperationCall *call)
{
    if (!call)
        m_keyboardRow = -1;  // nothing sent: no box of this press to come back from
    m_calls.follow(call, [this](const OperationResult &result, bool ended) {
        // A tab that is not on screen shows it when it comes back, from the model's flag.
        if (ended && m_model && isVisible())
            showOutcome(m_model->followReport()->shownText(result), !result.ok);
    });
}

void FolderListBase::showAlertIfRaised()
{
    if (!isVisible())
        return;
    if (const auto alert = following::raisedFollowAlert(m_model, m_calls))
        showOutcome(alert->text, alert->error);
}

void FolderListBase::showOutcome(const QString &text, bool error)
{
    m_alert = MessageAlert::openShown(
        this, text,
        [this] {
            returnKeyboard();
            reloadOther();
            if (m_model)
                m_model->setIsActionFollowFolderAlert(false);
        },
        m_alert, error ? MessageAlert::Outcome::Error : MessageAlert::Outcome::NotError);
}

void FolderListBase::returnKeyboard()
{
    const int row = std::exchange(m_keyboardRow, -1);
    if (row < 0 || !isVisible())
        return;
    // The list, on the row now in that place (the last when the list got shorter). When the
    // folder there is another than before, the keyboard is not on its button: a Space meant
    // for the box just closed, or pressed again, unfollows nothing more.
    m_table->setFocus(Qt::OtherFocusReason);
    if (m_rows->rowCount() > 0)
        m_table->setCurrentRow(std::min(row, m_rows->rowCount() - 1), false);
}

void FolderListBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    updateBusy();
    showAlertIfRaised();
    load();
}

// ---- followed folders ----

FolderFollowList::FolderFollowList(FollowingFolderModel *model, QWidget *parent)
    : FolderListBase(model, parent),
      m_search(new ListSearchBar(this))
{
    setObjectName(QStringLiteral("FolderFollowList"));
    m_table->setColumnFrames({0.4, 0.1, 0.1, 0.1, 0.1});
    m_rows->setAlignments({Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter});
    auto *searchRow = new QHBoxLayout;
    // The field's width is 0.4 of the view's (resizeEvent), the spacer after it takes the rest.
    searchRow->addWidget(m_search);
    searchRow->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(searchRow);
    column->addWidget(m_table, 1);
    m_loading = new LoadingScreen(this);
    // The keyboard follows the reading order: the table was made before the search field.
    setTabOrder(m_search->lineEdit(), m_table);

    connect(m_search, &ListSearchBar::searchChanged, this, &FolderFollowList::refill);
    connect(m_table, &FollowTableView::rowClicked, this, [this](const QModelIndex &index) {
        if (index.row() < m_tempList.size()) {
            const FollowFolder f = m_tempList.at(index.row());
            openFolder(f.name, f.linkcode, f.isFollowing);
        }
    });
    if (m_model) {
        connect(m_model, &FollowingFolderModel::listFollowFolderChanged, this, &FolderFollowList::refill);
        connect(m_model, &FollowingFolderModel::isLoadingGetListFollowFolderDataChanged, this,
                &FolderFollowList::updateBusy);
    }
    m_rows->setHeaders({NTR("Name"), NTR("Update"), NTR("Amount"), NTR("Follower"), NTR("Action")});
    refill();
}

void FolderFollowList::resizeEvent(QResizeEvent *event)
{
    FolderListBase::resizeEvent(event);
    // 0.4 of the view's width, not a share of what the margins leave.
    m_search->setFixedWidth(qRound(event->size().width() * 0.4));
}

void FolderFollowList::refill()
{
    m_tempList = following::filtered(m_model ? m_model->listFollowFolder() : FollowFolderList{}, m_search->search());
    QList<QStringList> rows;
    for (const FollowFolder &f : m_tempList)
        rows.append({f.name, f.modified, f.numFile, f.followers, NTR("Unfollow")});
    setRows(rows);
}

void FolderFollowList::pressButton(int row)
{
    if (m_model && row >= 0 && row < m_tempList.size())
        follow(m_model->unfollowFolder(m_tempList.at(row).linkcode));
}

int FolderFollowList::rowOf(const QString &linkcode) const
{
    for (int i = 0; i < m_tempList.size(); ++i)
        if (m_tempList.at(i).linkcode == linkcode)
            return i;
    return -1;
}

void FolderFollowList::reloadOther()
{
    if (m_model)
        m_model->getTopFollowFolder();
}

void FolderFollowList::load()
{
    if (m_model)
        m_model->getListFollowFolder();
}

bool FolderFollowList::busy() const
{
    return m_model && (m_model->isLoadingActionFollowFolderData() || m_model->isLoadingGetListFollowFolderData());
}

void FolderFollowList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_rows->setHeaders({NTR("Name"), NTR("Update"), NTR("Amount"), NTR("Follower"), NTR("Action")});
        refill();
    }
    QWidget::changeEvent(event);
}

// ---- top folders ----

TopFolderFollowList::TopFolderFollowList(FollowingFolderModel *model, QWidget *parent) : FolderListBase(model, parent)
{
    setObjectName(QStringLiteral("TopFolderFollowList"));
    m_table->setColumnFrames({0.4, 0.1, 0.1});
    m_rows->setAlignments({Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_table, 1);
    m_loading = new LoadingScreen(this);

    connect(m_table, &FollowTableView::rowClicked, this, [this](const QModelIndex &index) {
        if (index.row() < m_tempList.size()) {
            const TopFollowFolder f = m_tempList.at(index.row());
            openFolder(f.name, f.linkcode, f.isFollowing);
        }
    });
    if (m_model) {
        connect(m_model, &FollowingFolderModel::listTopFollowFolderChanged, this, &TopFolderFollowList::refill);
        connect(m_model, &FollowingFolderModel::isLoadingGetTopFollowFolderDataChanged, this,
                &TopFolderFollowList::updateBusy);
    }
    m_rows->setHeaders({NTR("Name"), NTR("Follower"), NTR("Action")});
    refill();
}

void TopFolderFollowList::refill()
{
    m_tempList = m_model ? m_model->listTopFollowFolder() : TopFollowFolderList{};
    QList<QStringList> rows;
    for (const TopFollowFolder &f : m_tempList)
        rows.append({f.name, QString::number(f.followers), f.isFollowing ? NTR("Unfollow") : NTR("Follow")});
    setRows(rows);
}

void TopFolderFollowList::pressButton(int row)
{
    if (!m_model || row < 0 || row >= m_tempList.size())
        return;
    // The row's record as it is shown: its mark says which call its label offers.
    const TopFollowFolder f = m_tempList.at(row);
    follow(f.isFollowing ? m_model->unfollowFolder(f.linkcode) : m_model->followFolder(f.linkcode));
}

int TopFolderFollowList::rowOf(const QString &linkcode) const
{
    for (int i = 0; i < m_tempList.size(); ++i)
        if (m_tempList.at(i).linkcode == linkcode)
            return i;
    return -1;
}

void TopFolderFollowList::reloadOther()
{
    if (m_model)
        m_model->getListFollowFolder();
}

void TopFolderFollowList::load()
{
    if (!m_model)
        return;
    // The follow marks come from the followed list, which a sign-in empties: load it too, so
    // that the rows are marked whichever reply comes first.
    m_model->getListFollowFolder();
    m_model->getTopFollowFolder();
}

bool TopFolderFollowList::busy() const
{
    return m_model && (m_model->isLoadingActionFollowFolderData() || m_model->isLoadingGetTopFollowFolderData());
}

void TopFolderFollowList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        m_rows->setHeaders({NTR("Name"), NTR("Follower"), NTR("Action")});
        refill();
    }
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
