#include "fs/folderwalk.h"

#include "app/diagnostics.h"
#include "app/enums.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa {

namespace {

const QString kNoInformation = QStringLiteral("No information available for ");

class Walk {
public:
    Walk(const FolderWalkOptions &options, const WalkSink &sink, const std::function<bool()> &stopRequested)
        : m_options(options), m_sink(sink), m_stopRequested(stopRequested)
    {
    }
    // The gathered path lines are out before the walk returns.
    ~Walk() { diagFlush(); }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    bool stopped() const { return m_stopRequested && m_stopRequested(); }

    // One item; `parent` is the entry of the folder it was found in, nullptr for a top-level
    // item. Returns false when the walk of `parent` has to end.
    bool item(const QString &path, const QString &name, const WalkEntry *parent)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat st {};
        // stat: a top-level link is what the user chose; lstat: a link inside is judged as
        // itself and never followed.
        if ((parent ? ::lstat(native.constData(), &st) : ::stat(native.constData(), &st)) != 0) {
            if (parent && !strict()) {
                diag(kNoInformation + parent->path);
                skipped(path);
                return false;
            }
            diag(kNoInformation + path);
            skipped(path);
            return true;
        }
        if (S_ISLNK(st.st_mode)) {
            if (strict())
                diag(QStringLiteral("Skipped symbolic link ") + path);
            skipped(path);
            return true;
        }
        if (folderwalk::isApplicationBundleName(name)) {
            if (m_options.bundles == FolderWalkOptions::Bundles::Refuse)
                m_sink(WalkItem{WalkItem::Refused, {}, path});
            return true;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        const bool usable = isDir || S_ISREG(st.st_mode);
        if (!usable || (strict() && ::access(native.constData(), isDir ? R_OK | X_OK : R_OK) != 0)) {
            if (strict())
                diag(kNoInformation + path);
            skipped(path);
            return true;
        }
        QString uploadPath;
        if (!parent)
            uploadPath = isDir ? name : QString();
        else
            uploadPath = isDir ? parent->uploadPath + QLatin1Char('/') + name : parent->uploadPath;
        const WalkEntry entry(path, name, name, rawValue(isDir ? FileTypeEnum::FOLDER : FileTypeEnum::FILE),
                              qint64(st.st_size), uploadPath);
        m_sink(WalkItem{WalkItem::Entry, entry, path});
        if (isDir)
            folder(entry);
        return true;
    }

    void folder(const WalkEntry &folder)
    {
        DIR *dir = ::opendir(QFile::encodeName(folder.path).constData());
        if (!dir) {
            diag(kNoInformation + folder.path);
            skipped(folder.path);
            return;
        }
        QStringList names;
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            // Hidden items (and "." and "..") are left out.
            if (!name.startsWith(QLatin1Char('.')))
                names.append(name);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        const QString base = folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/');
        for (const QString &name : names) {
            if (stopped())
                return;
            const QString path = base + name;
            // Gathered and written when the walk ends (one write per line cost as much as
            // the walk itself); any other line written meanwhile writes these first.
            if (m_options.printEachChild)
                diagSoon(path);
            if (!item(path, name, &folder))
                return;
        }
    }

private:
    bool strict() const { return m_options.unreadable == FolderWalkOptions::Unreadable::SkipItem; }
    void skipped(const QString &path) { m_sink(WalkItem{WalkItem::Skipped, {}, path}); }

    const FolderWalkOptions &m_options;
    const WalkSink &m_sink;
    const std::function<bool()> &m_stopRequested;
};

}  // namespace

namespace folderwalk {

bool isApplicationBundleName(const QString &fileName)
{
    const QString trimmed = fileName.trimmed();
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('.')) + 1) == QLatin1String("app");
}

QString itemPath(const QString &rawPath) { return QDir::cleanPath(QFileInfo(rawPath).absoluteFilePath()); }

void walk(const QStringList &paths, const FolderWalkOptions &options, const WalkSink &sink,
          const std::function<bool()> &stopRequested)
{
    Walk walk(options, sink, stopRequested);
    for (const QString &raw : paths) {
        if (walk.stopped())
            return;
        if (raw.isEmpty())
            continue;
        const QString path = itemPath(raw);
        walk.item(path, QFileInfo(path).fileName(), nullptr);
    }
}

void walkFolder(const WalkEntry &folder, const FolderWalkOptions &options, const WalkSink &sink,
                const std::function<bool()> &stopRequested)
{
    Walk(options, sink, stopRequested).folder(folder);
}

}  // namespace folderwalk

FolderWalker::FolderWalker(const FolderWalkOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
}

FolderWalker::~FolderWalker() { abandon(); }

void FolderWalker::abandon()
{
    if (!m_watcher)
        return;
    m_watcher->disconnect(this);
    m_watcher->cancel();  // the walk ends at its next item
    // Later: this may run inside one of the watcher's own signals.
    m_watcher->deleteLater();
    m_watcher = nullptr;
}

void FolderWalker::start(const QStringList &paths)
{
    abandon();
    auto promise = std::make_shared<QPromise<WalkItem>>();
    auto *watcher = new QFutureWatcher<WalkItem>();
    m_watcher = watcher;
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, [this, watcher](int begin, int end) {
        QPointer<FolderWalker> self(this);
        for (int i = begin; i < end; ++i) {
            // A receiver may start another walk, or let this object go, from its slot.
            if (!self || m_watcher != watcher)
                return;
            emit itemFound(watcher->resultAt(i));
        }
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (m_watcher != watcher)
            return;
        m_watcher = nullptr;
        watcher->deleteLater();
        emit finished();
    });
    // Connected before the walk begins, so that nothing it reports is missed.
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, paths, options = m_options] {
        promise->start();
        folderwalk::walk(
            paths, options, [&promise](const WalkItem &item) { promise->addResult(item); },
            [&promise] { return promise->isCanceled(); });
        promise->finish();
    });
}

}  // namespace nuvexa
