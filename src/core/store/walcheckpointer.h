#pragma once
// Copies a store's write-ahead log back into its database file on a thread of its own. The
// copy syncs the disk, and while thousands of downloaded files are being written out a sync
// can wait for seconds: the thread that commits rows never does it.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nuvexa {

class WalCheckpointer {
public:
    // Commits that come within `gather` of the first one are copied together.
    explicit WalCheckpointer(const QString &path, std::chrono::milliseconds gather = std::chrono::seconds(1));
    // Waits for a copy under way; starts none.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // After a commit.
    void soon();

private:
    void run();

    const QString m_path;
    const std::chrono::milliseconds m_gather;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_asked = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace nuvexa
