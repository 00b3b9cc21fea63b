#pragma once
// Whether the login screen may sign in by itself ("Keep Logged In") in this run. One instance
// for the process, like the settings store that carries the session between the screens.
//
// Without it, a service that keeps answering the folder listing with "code" 201 (session gone)
// while still accepting the stored credentials makes a loop: the listing signs out, the login
// screen signs in by itself, the main window lists again, gets 201 again, hundreds of times a
// second. So when the first listing answer after an automatic sign-in is 201, the automatic
// sign-in stops for the rest of the run and the login screen tells the reply's message once.
// "log_KeepLogin" is not touched: the next launch signs in by itself again. A session that
// ends later (a listing answered first) stays a single expiry: the login screen signs in by
// itself as before.
#include <QObject>
#include <QString>
#include <optional>

namespace nuvexa {

class AutomaticSignIn : public QObject {
    Q_OBJECT
public:
    // The run's instance, which the login screens and the main window's file table share.
    static AutomaticSignIn &shared();
    AutomaticSignIn() = default;

    // False once a session ended right after an automatic sign-in.
    bool allowed() const { return !m_stopped; }
    // The login screen's automatic sign-in succeeded: the next listing answer decides.
    void signedIn();
    // A folder listing got an answer from the service; `sessionGone` when it was "code" 201,
    // with the reply's "msg" (empty when it had none).
    void listingAnswered(bool sessionGone, const QString &msg);
    // The text the login screen shows once after the stop (the service's message as sent, or
    // a fixed English text, to be looked up when shown); nothing when there is none left to show.
    struct Notice {
        QString text;
        bool fromService = false;
    };
    std::optional<Notice> takeNotice();

    // Fixed text shown when the service said nothing.
    static const char *const SessionEndedText;

private:
    bool m_awaitingListing = false;
    bool m_stopped = false;
    std::optional<Notice> m_notice;
};

}  // namespace nuvexa
