#include "gui/components/lateoutcomes.h"

#include <QWidget>

namespace nuvexa::gui {

LateOutcomes::LateOutcomes(QWidget *window, const QString &boxName, std::function<void()> closed)
    : QObject(window),
      m_window(window),
      m_boxName(boxName),
      m_closed(std::move(closed))
{}

void LateOutcomes::add(const QString &line, bool error)
{
    if (!m_box) {
        auto *box = new OutcomesBox(m_window, m_at);
        box->setObjectName(m_boxName);
        m_box = box;
        connect(box, &QDialog::finished, this, [this, box] {
            m_at = box->pos();
            if (m_closed)
                m_closed();
        });
        box->open();
    }
    m_box->addLine(line, error);
}

}  // namespace nuvexa::gui
