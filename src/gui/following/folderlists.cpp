#include "gui/following/folderlists.h"

#include "core/app/localization.h"
#include "core/following/followingfoldermodel.h"
#include "gui/components/listsearchbar.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/following/followingcommon.h"
#include "gui/following/followingtable.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

// ---- shared ----

FolderListBase::FolderListBase(FollowingFolderModel *model, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_rows(new FollowTableModel(this)),
      m_table(new FollowTableView(this))
{
    m_table->setModel(m_rows);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 20);
    if (m_model) {
        connect(m_model, &FollowingFolderModel::isLoadingActionFollowFolderDataChanged, this,
                &FolderListBase::updateBusy);
        connect(m_model, &FollowingFolderModel::isActionFollowFolderAlertChanged, this,
                &FolderListBase::showAlertIfRaised);
    }
}

QPushButton *FolderListBase::rowButton(int row) const
{
    const int column = m_rows->columnCount() - 1;
    QWidget *holder = m_table->indexWidget(m_rows->index(row, column));
    return holder ? holder->findChild<QPushButton *>() : nullptr;
}

void FolderListBase::setRows(const QList<QPair<QStringList, Button>> &rows)
{
    QList<FollowTableModel::Row> texts;
    for (int i = 0; i < rows.size(); ++i)
        texts.append({QString::number(i) + QLatin1Char('\n') + rows[i].first.join(QLatin1Char('\n')), rows[i].first});
    m_rows->setRows(texts);
    const int column = m_rows->columnCount() - 1;
    for (int i = 0; i < rows.size(); ++i) {
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(4, 2, 4, 2);
        auto *button = new QPushButton(rows[i].second.label, holder);
        button->setAutoDefault(false);
        layout->addWidget(button, 0, Qt::AlignCenter);
        connect(button, &QPushButton::clicked, this, rows[i].second.action);
        m_table->setIndexWidget(m_rows->index(i, column), holder);
    }
}

void FolderListBase::openFolder(const QString &name, const QString &linkcode, bool isFollowing)
{
    if (!m_model)
        return;
    m_model->getListFileFromFolderLinkCode(linkcode);
    m_model->setSelectedFolder(SelectedFolder{name, linkcode, isFollowing});
    emit folderOpened();
}

void FolderListBase::updateBusy() { m_loading->setActive(busy()); }

void FolderListBase::follow(OperationCall *call)
{
    if (!call)
        return;
    m_calls.add(call);
    connect(call, &OperationCall::finished, this, [this](const OperationResult &result) {
        // A tab that is not on screen shows it when it comes back, from the model's flag.
        if (m_model && isVisible())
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
            reloadOther();
            if (m_model)
                m_model->setIsActionFollowFolderAlert(false);
        },
        m_alert, error ? MessageAlert::Outcome::Error : MessageAlert::Outcome::NotError);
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
    m_table->setColumnShares({0.4, 0.1, 0.1, 0.1, 0.1});
    m_rows->setAlignments(
        {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter, Qt::AlignCenter});
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(m_search, 2);
    searchRow->addStretch(3);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(searchRow);
    column->addWidget(m_table, 1);
    m_loading = new LoadingScreen(this);

    connect(m_search, &ListSearchBar::searchChanged, this, &FolderFollowList::refill);
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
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

void FolderFollowList::refill()
{
    m_tempList = following::filtered(m_model ? m_model->listFollowFolder() : FollowFolderList{}, m_search->search());
    QList<QPair<QStringList, Button>> rows;
    for (const FollowFolder &f : m_tempList) {
        const QString link = f.linkcode;
        rows.append(
            {{f.name, f.modified, f.numFile, f.followers, QString()}, {NTR("Unfollow"), [this, link] {
                                                                           if (m_model)
                                                                               follow(m_model->unfollowFolder(link));
                                                                       }}});
    }
    setRows(rows);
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
        for (int i = 0; i < m_tempList.size(); ++i)
            if (QPushButton *b = rowButton(i))
                b->setText(NTR("Unfollow"));
    }
    QWidget::changeEvent(event);
}

// ---- top folders ----

TopFolderFollowList::TopFolderFollowList(FollowingFolderModel *model, QWidget *parent) : FolderListBase(model, parent)
{
    setObjectName(QStringLiteral("TopFolderFollowList"));
    m_table->setColumnShares({0.4, 0.1, 0.1});
    m_rows->setAlignments({Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter, Qt::AlignCenter});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_table, 1);
    m_loading = new LoadingScreen(this);

    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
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
    QList<QPair<QStringList, Button>> rows;
    for (const TopFollowFolder &f : m_tempList) {
        const QString link = f.linkcode;
        const bool following = f.isFollowing;
        rows.append({{f.name, QString::number(f.followers), QString()},
                     {following ? NTR("Unfollow") : NTR("Follow"), [this, link, following] {
                          if (!m_model)
                              return;
                          follow(following ? m_model->unfollowFolder(link) : m_model->followFolder(link));
                      }}});
    }
    setRows(rows);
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
