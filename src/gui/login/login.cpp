#include "gui/login/login.h"

#include "core/account/automaticsignin.h"
#include "core/account/loginmodel.h"
#include "core/app/localization.h"
#include "core/app/settings.h"
#include "core/operations/operationreport.h"
#include "gui/components/fonts.h"
#include "gui/components/linkbutton.h"
#include "gui/components/loadingscreen.h"
#include "gui/components/messagealert.h"
#include "gui/components/resourceimage.h"
#include "gui/components/returnkey.h"
#include "gui/components/screenframe.h"
#include "gui/components/symbols.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {

constexpr int kPictureOverlap = 35;

// The picture column's light rose background.
class PictureColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(1.0f, 0.98f, 0.98f));
    }
};

// The picture, scaled to fit with its proportions kept, centred in its area.
class FittedPicture : public QLabel {
public:
    explicit FittedPicture(QWidget *parent) : QLabel(parent)
    {
        m_source = resourcePng(QStringLiteral(":/images/nuvexa-tool-welcom.png"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_source.isNull())
            return;
        // Scaled once per size, not at every paint.
        const qreal dpr = devicePixelRatioF();
        const QSize s = m_source.size().scaled(size(), Qt::KeepAspectRatio);
        if (m_scaled.isNull() || m_scaledFor != s || m_scaled.devicePixelRatio() != dpr) {
            m_scaled = m_source.scaled(s * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(dpr);
            m_scaledFor = s;
        }
        QPainter p(this);
        p.drawPixmap(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), m_scaled);
    }

private:
    QPixmap m_source;
    QPixmap m_scaled;
    QSize m_scaledFor;
};

const char *const kFieldStyle = "QLineEdit { border: 1px solid rgba(128,128,128,178); border-radius: 2px;"
                                " padding: 9px 10px; background: transparent; }"
                                "QLineEdit:focus { border: 1px solid palette(highlight); }";

const char *const kLoginButtonStyle =
    "QPushButton { background: #007aff; border: none; border-radius: 2px; padding: 10px 14px; }"
    "QPushButton:hover { background: #1a87ff; }"
    "QPushButton:pressed { background: #0062cc; }"
    "QPushButton:disabled { background: rgba(0,122,255,110); }"
    "QPushButton:focus { outline: none; border: 2px solid rgba(0,122,255,80); }";

}  // namespace

Login::Login(QWidget *parent) : BlurWindow(parent), m_model(new LoginModel(this))
{
    setObjectName(QStringLiteral("Login"));

    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Form column.
    auto *formHost = m_formHost = new QWidget(this);
    auto *form = new QVBoxLayout(formHost);
    form->setContentsMargins(50, 0, 50, 0);
    form->setSpacing(8);
    form->addStretch(1);

    auto *logo = new QLabel(formHost);
    const QPixmap logoPixmap = resourcePng(QStringLiteral(":/images/nuvexa-tool-logo.png"));
    const qreal dpr = devicePixelRatioF();
    QPixmap scaledLogo = logoPixmap.scaled(QSize(100, 100) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaledLogo.setDevicePixelRatio(dpr);
    logo->setPixmap(scaledLogo);
    logo->setFixedSize(100, 100);
    logo->setAlignment(Qt::AlignCenter);
    form->addSpacing(10);
    form->addWidget(logo, 0, Qt::AlignHCenter);
    form->addSpacing(10);

    m_greeting = new QLabel(formHost);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    m_greeting->setAlignment(Qt::AlignCenter);
    m_greeting->setWordWrap(true);
    applyStyle(m_greeting, TextStyle::LargeTitle, QFont::Black);
    form->addWidget(m_greeting);
    form->addSpacing(14);

    m_email = new QLineEdit(formHost);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setStyleSheet(QString::fromLatin1(kFieldStyle));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password = new QLineEdit(formHost);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QString::fromLatin1(kFieldStyle));
    form->addWidget(m_email);
    form->addSpacing(4);
    form->addWidget(m_password);
    form->addSpacing(4);

    // Options row.
    auto *options = new QHBoxLayout;
    auto *checks = new QVBoxLayout;
    checks->setSpacing(6);
    m_remember = new QCheckBox(formHost);
    m_remember->setObjectName(QStringLiteral("remember"));
    m_keepLogin = new QCheckBox(formHost);
    m_keepLogin->setObjectName(QStringLiteral("keepLogin"));
    checks->addWidget(m_remember);
    checks->addWidget(m_keepLogin);
    m_keepNote = new QLabel(formHost);
    m_keepNote->setObjectName(QStringLiteral("keepLoginNote"));
    m_keepNote->setWordWrap(true);
    m_keepNote->setTextFormat(Qt::PlainText);
    applyStyle(m_keepNote, TextStyle::Caption2);
    setTextColor(m_keepNote, QColor(128, 128, 128));
    options->addLayout(checks, 1);
    options->addSpacing(8);
    m_forgot = new LinkButton(formHost);
    m_forgot->setObjectName(QStringLiteral("forgotPassword"));
    options->addWidget(m_forgot, 0, Qt::AlignTop);
    form->addLayout(options);
    form->addWidget(m_keepNote);

    // Sign-in button: the text centred, the arrow at the trailing edge.
    m_loginButton = new QPushButton(formHost);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setStyleSheet(QString::fromLatin1(kLoginButtonStyle));
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setAutoDefault(false);
    auto *inner = new QHBoxLayout(m_loginButton);
    inner->setContentsMargins(14, 10, 14, 10);
    m_loginText = new QLabel(m_loginButton);
    m_loginText->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(m_loginText, Qt::white);
    auto *arrow = new QLabel(m_loginButton);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), Qt::white, 16));
    inner->addStretch(1);
    inner->addWidget(m_loginText);
    inner->addStretch(1);
    inner->addWidget(arrow);
    m_loginButton->setMinimumHeight(m_loginText->sizeHint().height() + 22);
    form->addSpacing(10);
    form->addWidget(m_loginButton);

    // Sign-up row.
    auto *signupRow = new QHBoxLayout;
    signupRow->setSpacing(6);
    m_signupQuestion = new QLabel(formHost);
    m_signupQuestion->setTextFormat(Qt::PlainText);
    setTextColor(m_signupQuestion, QColor(128, 128, 128));
    m_signup = new LinkButton(formHost);
    m_signup->setObjectName(QStringLiteral("signup"));
    signupRow->addStretch(1);
    signupRow->addWidget(m_signupQuestion);
    signupRow->addWidget(m_signup);
    signupRow->addStretch(1);
    form->addSpacing(10);
    form->addLayout(signupRow);
    form->addStretch(1);

    // Picture column: half the screen's width over the rose background; the picture
    // reaches a little over the form column.
    m_pictureColumn = new PictureColumn(this);
    columns->addWidget(formHost, 1);
    columns->addWidget(m_pictureColumn);
    m_picture = new FittedPicture(this);
    m_picture->setObjectName(QStringLiteral("welcomePicture"));

    m_loading = new LoadingScreen(this);
    connect(&m_calls, &FollowedCalls::changed, this, &Login::updateBusy);
    // The sign-in goes on after its reply while the user is recorded in the history.
    connect(m_model, &LoginModel::isLoadingChanged, this, &Login::updateBusy);

    // Return signs in, like the visible button, while both fields are filled: once a press, and
    // never by a press that went down on a box over the form (returnkey).
    returnkey::actOnFreshPress();
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *sc = new QShortcut(QKeySequence(key), this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, &Login::signIn);
    }
    connect(m_email, &QLineEdit::returnPressed, this, &Login::signIn);
    connect(m_password, &QLineEdit::returnPressed, this, &Login::signIn);
    connect(m_loginButton, &QPushButton::clicked, this, &Login::signIn);
    connect(m_forgot, &QAbstractButton::clicked, m_model, &LoginModel::forgotPassword);
    connect(m_signup, &QAbstractButton::clicked, m_model, &LoginModel::signupUser);

    // The form edits the model; the model's values show in the form.
    connect(m_email, &QLineEdit::textEdited, m_model, &LoginModel::setEmail);
    connect(m_password, &QLineEdit::textEdited, m_model, &LoginModel::setPassword);
    connect(m_remember, &QCheckBox::toggled, m_model, &LoginModel::setIsRemember);
    connect(m_keepLogin, &QCheckBox::toggled, m_model, &LoginModel::setIsKeepLogin);
    for (auto signal : {&LoginModel::emailChanged, &LoginModel::passwordChanged, &LoginModel::isRememberChanged,
                        &LoginModel::isKeepLoginChanged})
        connect(m_model, signal, this, &Login::syncFromModel);
    connect(m_model, &LoginModel::pageNotOpened, this, &Login::showPageNotOpened);

    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_remember);
    setTabOrder(m_remember, m_keepLogin);
    setTabOrder(m_keepLogin, m_forgot);
    setTabOrder(m_forgot, m_loginButton);
    setTabOrder(m_loginButton, m_signup);

    // Without a Secret Service the session cannot outlive this run; say so once, under the
    // choices. Whether there is one is known only once the start-up secret load has ended.
    const Settings &settings = Settings::instance();
    m_keepNote->setVisible(!settings.secretsLoading() && !settings.secretsPersistent());
    connect(&settings, &Settings::secretsLoaded, this, &Login::showStoreNote);
    retranslate();
    syncFromModel();
}

void Login::fitToContents()
{
    // The screen's share (width / 1.8), or wider where the form's texts need more: the form
    // column takes half the width, beside the picture column.
    // After a change of language the form's nested layouts still hold the old texts' sizes
    // until they are laid out again: do that first.
    if (QLayout *formLayout = m_formHost->layout())
        formLayout->activate();
    const QSize share = loginScreenSize();
    const QSize form = m_formHost->minimumSizeHint();
    const int width = std::max(share.width(), 2 * form.width());
    const int height = std::max(share.height(), form.height());
    setFixedSize(width, height);
    m_pictureColumn->setFixedWidth(width / 2);
    // The column may move without this screen being resized: the picture follows it now.
    if (layout())
        layout()->activate();
    placePicture();
}

QAbstractButton *Login::forgotButton() const { return m_forgot; }
QAbstractButton *Login::signupButton() const { return m_signup; }

bool Login::canSignIn() const
{
    // Only the empty text blocks: a text of spaces counts as filled.
    return !m_model->email().isEmpty() && !m_model->password().isEmpty();
}

bool Login::signingIn() const { return m_calls.busy() || m_model->isLoading(); }

void Login::signIn()
{
    // Nothing is sent while a sign-in is out (the overlay covers the form, and Return must
    // not reach under it) or while a field is empty.
    if (!canSignIn() || signingIn() || m_loading->isActive())
        return;
    start(false);
}

void Login::start(bool automatic)
{
    m_calls.follow(m_model->loginUser(), [this, automatic](const OperationResult &result, bool ended) {
        if (!ended)
            return;
        if (!result.ok) {
            showOutcome(OperationReport::shownText(result, LocalizationService::shared().language()));
            return;
        }
        // The main window comes through the settings; an automatic sign-in waits for its first
        // listing's answer.
        if (automatic)
            AutomaticSignIn::shared().signedIn();
    });
}

void Login::updateBusy()
{
    m_loading->setActive(signingIn());
    if (m_loading->isActive())
        m_loading->raise();
}

void Login::syncFromModel()
{
    if (m_email->text() != m_model->email())
        m_email->setText(m_model->email());
    if (m_password->text() != m_model->password())
        m_password->setText(m_model->password());
    m_remember->setChecked(m_model->isRemember());
    m_keepLogin->setChecked(m_model->isKeepLogin());
    updateEnabled();
}

void Login::showStoreNote()
{
    const Settings &s = Settings::instance();
    const bool shown = !s.secretsLoading() && !s.secretsPersistent();
    if (shown == !m_keepNote->isHidden())
        return;
    m_keepNote->setVisible(shown);
    fitToContents();
}

void Login::updateEnabled() { m_loginButton->setEnabled(canSignIn()); }

void Login::showEvent(QShowEvent *event)
{
    BlurWindow::showEvent(event);
    placePicture();
    // The appearance action fills the stored password and may sign in: it waits for the
    // start-up secret load to end (answered or timed out).
    if (!event->spontaneous())
        Settings::instance().whenSecretsLoaded(this, [this] { appear(); });
}

void Login::appear()
{
    // Each setting is read at the moment it is tested.
    Settings &s = Settings::instance();
    // The stored pair is this run's account, as its refresh sends it: the address of its session
    // with the password it holds. Another start on the same profile may have written its own
    // address to the shared file since; its password is not the one held here, and an address
    // is never filled in, or sent, with another account's password.
    const auto fillStored = [this, &s] {
        m_model->setEmail(s.sessionUserEmail());
        m_model->setPassword(s.logUserPass());
    };
    if (s.logIsRemember()) {
        m_model->setIsRemember(true);
        fillStored();
    }
    if (s.logIsKeepLogin())
        m_model->setIsKeepLogin(true);
    if (!s.logIsLogin() && s.logIsKeepLogin()) {
        fillStored();
        // Without a stored password (no secret store, or it did not answer in time) a
        // sign-in could only be refused, and after a session that ended at once it could only
        // end again: the form waits for the user instead.
        if (!s.logUserPass().isEmpty() && !signingIn() && AutomaticSignIn::shared().allowed())
            start(true);
    }
    if (const auto notice = AutomaticSignIn::shared().takeNotice())
        showOutcome(notice->fromService ? notice->text : localized(notice->text));
    if (!m_appeared) {
        m_appeared = true;
        // Typing starts in the e-mail field, or in the password field when the e-mail is
        // remembered.
        if (m_email->text().isEmpty())
            m_email->setFocus(Qt::OtherFocusReason);
        else
            m_password->setFocus(Qt::OtherFocusReason);
    }
}

void Login::showOutcome(const QString &text)
{
    // An alert still open takes the newer text. Closing it lowers the model's alert flag. Its
    // title and OK are in the system's language, not the one chosen on this screen.
    QPointer<LoginModel> model = m_model;
    m_alert = MessageAlert::openShown(
        this, text,
        [model] {
            if (model)
                model->setError(false);
        },
        m_alert, MessageAlert::Outcome::Error, FrameLanguage::System);
}

void Login::showPageNotOpened(const QUrl &url)
{
    // The screen's one alert: framed as the sign-in alert is.
    m_alert = MessageAlert::open(
        this, NTR("No web browser could be opened. Open this address yourself:") + QLatin1Char('\n') + url.toString(),
        {}, m_alert, MessageAlert::Outcome::Error, FrameLanguage::System);
}

void Login::resizeEvent(QResizeEvent *event)
{
    BlurWindow::resizeEvent(event);
    placePicture();
}

void Login::placePicture()
{
    const QRect column = m_pictureColumn->geometry();
    m_picture->setGeometry(column.adjusted(-kPictureOverlap, 0, 0, 0));
    m_picture->raise();
    if (m_loading->isActive())
        m_loading->raise();
}

void Login::retranslate()
{
    m_greeting->setText(NTR("Welcome Back"));
    m_email->setPlaceholderText(NTR("Email"));
    m_password->setPlaceholderText(NTR("Password"));
    m_remember->setText(NTR("Remember"));
    m_keepLogin->setText(NTR("Keep Logged In"));
    m_keepNote->setText(NTR("No secure password store is available: you stay signed in for this session only."));
    m_forgot->setText(NTR("Forget Password"));
    m_forgot->updateGeometry();
    m_loginText->setText(NTR("Login"));
    m_signupQuestion->setText(NTR("Don't have account yet?"));
    m_signup->setText(NTR("Sign up"));
    m_signup->updateGeometry();
    fitToContents();
}

void Login::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    BlurWindow::changeEvent(event);
}

}  // namespace nuvexa::gui
