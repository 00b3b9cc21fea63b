#include "core/fs/folderwalk.h"

#include "core/app/diagnostics.h"
#include "core/app/enums.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nuvexa {

namespace {

const QString kNoInformation = QStringLiteral("No information available for ");

class Walk {
public:
    Walk(const FolderWalkOptions &options, const WalkSink &sink, const std::function<bool()> &stopRequested)
        : m_options(options),
          m_sink(sink),
          m_stopRequested(stopRequested)
    {}
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    bool stopped() const { return m_stopRequested && m_stopRequested(); }

    // One item at `native` (the bytes the file system knows it by), shown as `path` and
    // `name`; `exact` is false when a name on its way is not valid UTF-8. `parent` is the
    // entry of the folder it was found in, nullptr for a top-level item. An item that cannot
    // be read is reported and left out; its siblings go on either way.
    void item(const QByteArray &native, const QString &path, const QString &name, bool exact, const WalkEntry *parent)
    {
        struct stat st {};
        // stat: a top-level link is what the user chose; lstat: a link inside is judged as
        // itself and never followed.
        if ((parent ? ::lstat(native.constData(), &st) : ::stat(native.constData(), &st)) != 0) {
            diag(kNoInformation + path);
            skipped(path);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            if (strict())
                diag(QStringLiteral("Skipped symbolic link ") + path);
            skipped(path);
            return;
        }
        if (folderwalk::isApplicationBundleName(name)) {
            if (m_options.bundles == FolderWalkOptions::Bundles::Refuse)
                m_sink(WalkItem{WalkItem::Refused, {}, path});
            return;
        }
        const bool isDir = S_ISDIR(st.st_mode);
        const bool usable = isDir || S_ISREG(st.st_mode);
        if (!usable || (strict() && ::access(native.constData(), isDir ? R_OK | X_OK : R_OK) != 0)) {
            if (strict())
                diag(kNoInformation + path);
            skipped(path);
            return;
        }
        QString uploadPath;
        if (!parent)
            uploadPath = isDir ? name : QString();
        else
            uploadPath = isDir ? parent->uploadPath + QLatin1Char('/') + name : parent->uploadPath;
        WalkEntry entry(path, name, name, rawValue(isDir ? FileTypeEnum::FOLDER : FileTypeEnum::FILE),
                        qint64(st.st_size), uploadPath);
        entry.validName = exact;
        // Noted now: what is sent later is read beneath the folder as it is at this moment.
        if (parent)
            entry.place = fs::placeBelow(parent->place, native.mid(native.lastIndexOf('/') + 1));
        else if (isDir)
            entry.place = fs::walkedFolderPlace(native, walkedFolderId(native, st));
        else
            entry.place = m_lastPicked = fs::pickedItemPlace(native, &m_lastPicked);
        m_sink(WalkItem{WalkItem::Entry, entry, path});
        if (isDir)
            folder(entry, native);
    }

    void folder(const WalkEntry &folder, const QByteArray &native)
    {
        DIR *dir = ::opendir(native.constData());
        if (!dir) {
            diag(kNoInformation + folder.path);
            skipped(folder.path);
            return;
        }
        // The bytes each name has in the folder: a name that is not valid UTF-8 would not
        // survive a trip through text.
        struct Child {
            QString name;
            QByteArray raw;
            bool exact;
        };
        std::vector<Child> children;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray raw(entry->d_name);
            // Hidden items (and "." and "..") are left out.
            if (raw.startsWith('.'))
                continue;
            bool exact = true;
            QString name = folderwalk::readableName(raw, &exact);
            children.push_back({std::move(name), raw, exact});
        }
        ::closedir(dir);
        std::sort(children.begin(), children.end(), [](const Child &a, const Child &b) { return a.name < b.name; });
        const QString base = folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/');
        const QByteArray nativeBase = native.endsWith('/') ? native : native + '/';
        for (const Child &child : children) {
            if (stopped())
                return;
            const QString path = base + child.name;
            if (m_options.printEachChild)
                diag(path);
            item(nativeBase + child.raw, path, child.name, folder.validName && child.exact, &folder);
        }
    }

private:
    bool strict() const { return m_options.unreadable == FolderWalkOptions::Unreadable::SkipItem; }
    void skipped(const QString &path) { m_sink(WalkItem{WalkItem::Skipped, {}, path}); }
    // The folder a walk starts from, as found now: what its own open tells (its real path with
    // it), else what was just read of it.
    static fs::FolderId walkedFolderId(const QByteArray &native, const struct stat &st)
    {
        const fs::FolderId id = fs::folderIdOf(native);
        return id.isNull() ? fs::FolderId{quint64(st.st_dev), quint64(st.st_ino), quint32(st.st_uid), {}} : id;
    }

    const FolderWalkOptions &m_options;
    const WalkSink &m_sink;
    const std::function<bool()> &m_stopRequested;
    // The place of the last item picked itself: the items of one pick mostly share a folder,
    // noted once for them all.
    fs::PickedPlace m_lastPicked;
};

}  // namespace

namespace folderwalk {

bool isApplicationBundleName(const QString &fileName)
{
    const QString trimmed = fileName.trimmed();
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('.')) + 1) == QLatin1String("app");
}

QString readableName(const QByteArray &raw, bool *exact)
{
    QString name = QFile::decodeName(raw);
    if (QFile::encodeName(name) == raw) {
        if (exact)
            *exact = true;
        return name;
    }
    if (exact)
        *exact = false;
    // Each valid sequence as its character, each other byte as "\xHH".
    name.clear();
    for (qsizetype i = 0; i < raw.size();) {
        qsizetype taken = 0;
        for (qsizetype len = 1; len <= 4 && i + len <= raw.size(); ++len) {
            const QByteArray piece = raw.mid(i, len);
            const QString text = QString::fromUtf8(piece);
            if (text.toUtf8() == piece) {
                name += text;
                taken = len;
                break;
            }
        }
        if (taken == 0) {
            name += QStringLiteral("\\x")
                + QString::number(uchar(raw.at(i)), 16).rightJustified(2, QLatin1Char('0')).toUpper();
            taken = 1;
        }
        i += taken;
    }
    return name;
}

QString itemPath(const QString &rawPath) { return QDir::cleanPath(QFileInfo(rawPath).absoluteFilePath()); }

QByteArray localItemBytes(const QUrl &url)
{
    if (!url.isValid() || !url.isLocalFile())
        return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QList<QByteArray> localItemBytes(const QList<QUrl> &urls)
{
    QList<QByteArray> out;
    for (const QUrl &url : urls)
        if (QByteArray bytes = localItemBytes(url); !bytes.isEmpty())
            out.append(std::move(bytes));
    return out;
}

void walk(const QStringList &paths, const FolderWalkOptions &options, const WalkSink &sink,
          const std::function<bool()> &stopRequested)
{
    QList<QByteArray> native;
    native.reserve(paths.size());
    for (const QString &raw : paths)
        if (!raw.isEmpty())
            native.append(QFile::encodeName(itemPath(raw)));
    walk(native, options, sink, stopRequested);
}

void walk(const QList<QByteArray> &nativePaths, const FolderWalkOptions &options, const WalkSink &sink,
          const std::function<bool()> &stopRequested)
{
    Walk walk(options, sink, stopRequested);
    for (QByteArray native : nativePaths) {
        if (walk.stopped())
            return;
        if (native.isEmpty())
            continue;
        if (!native.startsWith('/'))
            native.prepend(QFile::encodeName(QDir::currentPath()) + '/');
        while (native.size() > 1 && native.endsWith('/'))
            native.chop(1);
        bool exact = true;
        const QString path = readableName(native, &exact);
        const QString name = readableName(native.mid(native.lastIndexOf('/') + 1));
        walk.item(native, path, name, exact, nullptr);
    }
}

void walkFolder(const WalkEntry &folder, const FolderWalkOptions &options, const WalkSink &sink,
                const std::function<bool()> &stopRequested)
{
    const QByteArray native = QFile::encodeName(folder.path);
    if (!folder.place.isNull()) {
        Walk(options, sink, stopRequested).folder(folder, native);
        return;
    }
    WalkEntry placed = folder;
    placed.place = fs::walkedFolderPlace(native, fs::folderIdOf(native));
    Walk(options, sink, stopRequested).folder(placed, native);
}

}  // namespace folderwalk

FolderWalker::FolderWalker(const FolderWalkOptions &options, QObject *parent) : QObject(parent), m_options(options) {}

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

void FolderWalker::scheduleDelivery()
{
    // From a turn of the loop of its own: the walk's announcements may have piled up while
    // this thread was busy, and are all handled in one go.
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_deliveryQueued = false;
        deliver();
    });
}

void FolderWalker::deliver()
{
    // About a frame's worth of items at a time; the rest follows at the next turn of the loop.
    constexpr qint64 kSliceMs = 10;
    auto *watcher = m_watcher;
    if (!watcher)
        return;
    QPointer<FolderWalker> self(this);
    QElapsedTimer slice;
    slice.start();
    while (m_next < m_ready) {
        if (slice.elapsed() >= kSliceMs) {
            scheduleDelivery();
            return;
        }
        const QList<WalkItem> batch = watcher->resultAt(m_next++);
        for (const WalkItem &item : batch) {
            // A receiver may start another walk, or let this object go, from its slot.
            if (!self || m_watcher != watcher)
                return;
            emit itemFound(item);
        }
    }
    if (m_walkEnded) {
        m_watcher = nullptr;
        watcher->deleteLater();
        emit finished();
    }
}

void FolderWalker::start(const QStringList &paths)
{
    QList<QByteArray> native;
    for (const QString &raw : paths)
        if (!raw.isEmpty())
            native.append(QFile::encodeName(folderwalk::itemPath(raw)));
    start(native);
}

void FolderWalker::start(const QList<QByteArray> &paths)
{
    abandon();
    auto promise = std::make_shared<QPromise<QList<WalkItem>>>();
    auto *watcher = new QFutureWatcher<QList<WalkItem>>();
    m_watcher = watcher;
    m_next = 0;
    m_ready = 0;
    m_walkEnded = false;
    connect(watcher, &QFutureWatcherBase::resultsReadyAt, this, [this, watcher](int, int end) {
        if (m_watcher != watcher)
            return;
        m_ready = std::max(m_ready, end);
        scheduleDelivery();
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (m_watcher != watcher)
            return;
        m_walkEnded = true;
        scheduleDelivery();
    });
    // Connected before the walk begins, so that nothing it reports is missed.
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, paths, options = m_options] {
        promise->start();
        // Handed over in batches (a few hundred, or what a twentieth of a second found): one
        // delivery per item cost the receiving thread more than the walk itself.
        constexpr qsizetype kBatch = 256;
        constexpr qint64 kBatchMs = 50;
        QList<WalkItem> batch;
        QElapsedTimer since;
        since.start();
        const auto handOver = [&] {
            if (!batch.isEmpty())
                promise->addResult(std::exchange(batch, {}));
            since.restart();
        };
        folderwalk::walk(
            paths, options,
            [&](const WalkItem &item) {
                batch.append(item);
                if (batch.size() >= kBatch || since.elapsed() >= kBatchMs)
                    handOver();
            },
            [&promise] { return promise->isCanceled(); });
        handOver();
        promise->finish();
    });
}

}  // namespace nuvexa
