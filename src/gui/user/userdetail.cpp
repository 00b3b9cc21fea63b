/*
 * Shows the account's personal data as pairs of label and value that follow the model. The
 * constructor records each pair in m_rows under its English text; refresh() and retranslate() then
 * work through that list. Any change signal rereads all the values, and a language change redoes
 * the labels first and the values after them.
 */
#include "gui/user/userdetail.h"

#include "core/account/usermodel.h"
#include "core/app/localization.h"
#include "gui/components/fonts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nuvexa::gui {

namespace {
// Each text is both the translation source and the key of its row, trailing space included:
// valueFor("Job:") finds nothing. A text changed here must be changed in refresh() too.
const char *const kLabels[] = {N_NOOP("Full name: "), N_NOOP("Phone number: "), N_NOOP("Date of birth: "),
                               N_NOOP("Gender: "),    N_NOOP("Address: "),      N_NOOP("Country: "),
                               N_NOOP("Province: "),  N_NOOP("Job: ")};
// The gender words the model stores, for the tables.
[[maybe_unused]] const char *const kGenders[] = {N_NOOP("female"), N_NOOP("male"), N_NOOP("LGBT")};
}  // namespace

UserDetail::UserDetail(UserModel *userModel, QWidget *parent) : QWidget(parent), m_model(userModel)
{
    setObjectName(QStringLiteral("UserDetail"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *rows = new QVBoxLayout;
    rows->setSpacing(10);

    // Row keeps the bare pointer `english`, so only texts that outlive the widget, such as string
    // literals, may be passed.
    auto makePair = [this](const char *english) {
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        auto *value = new QLabel(this);
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        applyStyle(value, TextStyle::Body, QFont::Bold);
        m_rows.append({english, label, value});
        return std::pair{label, value};
    };

    for (const char *english : kLabels) {
        const bool province = qstrcmp(english, "Province: ") == 0;
        // Province gets no line of its own: it is added on the Country line below, so the eight
        // texts make seven lines but still eight entries in m_rows.
        if (province)
            continue;
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto [label, value] = makePair(english);
        row->addWidget(label);
        row->addWidget(value);
        if (qstrcmp(english, "Country: ") == 0) {
            auto *divider = new QFrame(this);
            divider->setFrameShape(QFrame::VLine);
            divider->setFrameShadow(QFrame::Sunken);
            divider->setFixedHeight(20);
            row->addSpacing(4);
            row->addWidget(divider);
            row->addSpacing(4);
            auto [pLabel, pValue] = makePair("Province: ");
            row->addWidget(pLabel);
            row->addWidget(pValue);
        }
        row->addStretch(1);
        rows->addLayout(row);
    }
    rows->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(rows);
    outer->addStretch(1);

    if (m_model) {
        // The braced list needs one common type, so a signal with another signature cannot be
        // added to it.
        for (auto signal : {&UserModel::nameChanged, &UserModel::phoneNumberChanged, &UserModel::birthdayChanged,
                            &UserModel::genderChanged, &UserModel::addressChanged, &UserModel::countryChanged,
                            &UserModel::provinceChanged, &UserModel::jobChanged})
            connect(m_model, signal, this, &UserDetail::refresh);
    }
    // Fills the values as well, since retranslate() ends with refresh(). Without a model the
    // labels still get their text and the values stay empty.
    retranslate();
}

// Matches the English text exactly, whatever language is on screen; null when no row has it.
QLabel *UserDetail::labelFor(const QString &english) const
{
    for (const Row &r : m_rows)
        if (english == QLatin1String(r.english))
            return r.label;
    return nullptr;
}

QLabel *UserDetail::valueFor(const QString &english) const
{
    for (const Row &r : m_rows)
        if (english == QLatin1String(r.english))
            return r.value;
    return nullptr;
}

void UserDetail::refresh()
{
    // Once the model is gone, the last values stay on screen.
    if (!m_model)
        return;
    auto set = [this](const char *english, const QString &text) {
        // A text without a row is skipped silently, so a misspelt key shows up only as an empty
        // value.
        if (QLabel *v = valueFor(QLatin1String(english)))
            v->setText(text);
    };
    set("Full name: ", m_model->name());
    set("Phone number: ", m_model->phoneNumber());
    set("Date of birth: ", m_model->birthday());
    // The gender is one of the model's fixed words, so it is shown in the chosen language.
    set("Gender: ",
        m_model->gender().isEmpty()
            ? QString()
            : QCoreApplication::translate(NUVEXA_TR_CONTEXT, m_model->gender().toUtf8().constData()));
    set("Address: ", m_model->address());
    set("Country: ", m_model->country());
    set("Province: ", m_model->province());
    set("Job: ", m_model->job());
}

void UserDetail::retranslate()
{
    // Translated from the stored English, not from the text shown, which is no longer a
    // translation source after the first change of language.
    for (Row &r : m_rows)
        r.label->setText(QCoreApplication::translate(NUVEXA_TR_CONTEXT, r.english));
    // The gender is a translated value, so the values have to be set again along with the labels.
    refresh();
}

void UserDetail::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace nuvexa::gui
