/*
 * Two paint devices record text in place of drawing it: a QPainter opened on one gets the device's
 * own engine, which appends each text item to a list and drops shapes, images and pixmaps.
 * PlacedTexts also follows the painter's transform, to give each text a box in device coordinates.
 * paintedRow opens the plain recorder on each shown cell of a row and lets the view's delegate
 * paint into it. A device has to outlive the painter working on it.
 */
#pragma once
// A paint device that keeps the texts painted on it, in order (nothing else is drawn): what a
// delegate really shows, eliding included.
#include <QAbstractItemView>
#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <QStyleOptionViewItem>
#include <QTextItem>
#include <QTransform>
#include <QTreeView>

#include <limits>

namespace nuvexa::test {

// Texts gather for the life of the device: begin does not clear them, so a second painter adds to
// what the first one left.
class PaintedTexts : public QPaintDevice {
public:
    QStringList texts() const { return m_engine.texts; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // Qt asks here for size and resolution. The fixed 96 dpi makes point sizes independent of the
    // screen: 12 points are 16 pixels.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 4000;
        case PdmHeight: return 400;
        // An inch is 25.4 mm, and both factors are taken times ten to stay in whole numbers: 4000
        // pixels give 1058 mm.
        case PdmWidthMM: return 4000 * 254 / 960;
        case PdmHeightMM: return 400 * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return std::numeric_limits<int>::max();
        case PdmDevicePixelRatio: return 1;
        // The ratio 1 in the fixed-point form from which Qt computes fractional ratios; the 0
        // returned for other metrics would make the ratio 0.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        QStringList texts;
        // Claiming every feature makes QPainter pass operations on as they are, with no emulation
        // of what an engine lacks.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        // Lines, rectangles and ellipses end here or in drawPath too, since the base class breaks
        // them down into polygons and paths.
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        // One drawText call can arrive as several items, for instance when it wraps over lines.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };
    // Mutable because paintEngine() is const, yet the painter records through the pointer it
    // returns.
    mutable Engine m_engine;
};

// The same, with where each text is painted: its box (pen position to advance, ascent to
// descent) in the device's coordinates, for checks of alignment, and its font.
class PlacedTexts : public QPaintDevice {
public:
    struct Text {
        QString text;
        QRectF rect;
        QFont font;  // as painted
    };

    explicit PlacedTexts(QSize size) : m_size(size) {}
    QList<Text> texts() const { return m_engine.texts; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // The same 96 dpi as in PaintedTexts, with the caller's size: 960 pixels are 254 mm.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return std::numeric_limits<int>::max();
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    struct Engine : QPaintEngine {
        QList<Text> texts;
        QTransform transform;
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override
        {
            // The engine is reused by later painters, which must not inherit the last transform of
            // an earlier one. The texts are kept.
            transform.reset();
            return true;
        }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            // The flags tell what changed since the last update, so the stored transform holds
            // until the next change.
            if (state.state() & QPaintEngine::DirtyTransform)
                transform = state.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            // The pen position lies on the baseline, so the top is one ascent above it: y 20 with
            // ascent 12 and descent 4 gives a box from 8 to 24.
            const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            // Under a translation by (100, 30), a box at (5, 8) is stored at (105, 38). For
            // rotated text, mapRect gives the upright rectangle around it.
            texts.append({item.text(), transform.mapRect(box), item.font()});
        }
        Type type() const override { return QPaintEngine::User; }
    };
    QSize m_size;
    mutable Engine m_engine;
};

// The texts that `view`'s delegates paint for `row`, one entry per shown column, each cell
// painted where the view shows it.
inline QStringList paintedRow(QTreeView *view, int row)
{
    QStringList out;
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        // A hidden column leaves no gap: with column 1 of three hidden, entry 1 of the result is
        // column 2.
        if (view->isColumnHidden(column))
            continue;
        const QModelIndex cell = view->model()->index(row, column);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.font = view->font();
        option.fontMetrics = view->fontMetrics();
        // Delegates elide to this width, so the column widths have to be set before the call.
        option.rect = view->visualRect(cell);
        option.widget = view;
        // A new device per cell keeps its texts apart from those of the other columns.
        PaintedTexts device;
        QPainter painter(&device);
        view->itemDelegateForIndex(cell)->paint(&painter, option, cell);
        painter.end();
        out << device.texts().join(QString());
    }
    return out;
}

}  // namespace nuvexa::test
