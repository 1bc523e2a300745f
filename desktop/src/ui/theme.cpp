/*
 * Turns the scheme's colour constants into the look of the application in three parts that
 * applyTheme() installs together: a style that paints check and radio indicators, a palette, and a
 * style sheet. The sheet is a template, and styleSheet() runs it through withColors() to swap its
 * %-names for hex colours. Widgets pick their rules through a dynamic property, which setRole()
 * writes before making the style evaluate the widget again. The hover and disabled colours are
 * literals rather than scheme roles, and the disabled grey stands in both sheet and palette, so it
 * has to be changed in both.
 */
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace tamsel::ui {

namespace {

// Gives the "#rrggbb" form that style sheets read. The alpha byte is dropped, so 0xff83d5c5
// becomes "#83d5c5".
QString hex(QRgb rgb)
{
    return QColor(rgb).name(QColor::HexRgb);
}

// Fills the %-placeholders of the style sheet with the scheme's colours.
QString withColors(QString sheet)
{
    // Each row is replaced throughout the sheet before the next one is tried, so a name that
    // begins another name must stand below it. With "%surface" ahead of "%surfaceVariant", the
    // latter would turn into "#0e1513Variant" and its rule would break. Names that merely contain
    // the same word do not clash, because the "%" is part of the match: "%primary" is not found
    // inside "%onPrimary". A placeholder without a row here stays in the sheet as written.
    const std::pair<const char *, QRgb> roles[] = {
        {"%primaryContainer", color::primaryContainer},
        {"%onPrimaryContainer", color::onPrimaryContainer},
        {"%onPrimary", color::onPrimary},
        {"%primary", color::primary},
        {"%onSecondaryContainer", color::onSecondaryContainer},
        {"%secondaryContainer", color::secondaryContainer},
        {"%onErrorContainer", color::onErrorContainer},
        {"%errorContainer", color::errorContainer},
        {"%onError", color::onError},
        {"%error", color::error},
        {"%onSurfaceVariant", color::onSurfaceVariant},
        {"%onSurface", color::onSurface},
        {"%surfaceContainerHighest", color::surfaceContainerHighest},
        {"%surfaceContainerHigh", color::surfaceContainerHigh},
        {"%surfaceContainerLow", color::surfaceContainerLow},
        {"%surfaceContainer", color::surfaceContainer},
        {"%surfaceVariant", color::surfaceVariant},
        {"%surface", color::surface},
        {"%outlineVariant", color::outlineVariant},
        {"%outline", color::outline},
        {"%inverseOnSurface", color::inverseOnSurface},
        {"%inverseSurface", color::inverseSurface},
    };
    // Longer names first, so "%primaryContainer" is not read as "%primary".
    for (const auto &[name, rgb] : roles)
        sheet.replace(QLatin1String(name), hex(rgb));
    return sheet;
}

// Most role selectors pair a widget class with a role, so a role works only on the classes named
// with it: "danger" styles a QPushButton but does nothing for a QLabel. The plain QWidget rule is
// the least specific and serves as the default that role rules override. Among equally specific
// rules the later one wins, which is why :pressed follows :hover, as a pressed button usually
// matches both. The button radius of 20px is half the minimum height of 40px; change them together
// to keep the ends round.
constexpr char kSheet[] = R"(
QWidget { color: %onSurface; font-size: 14px; }
QMainWindow, QDialog, QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: %surface; }
QToolTip { color: %inverseOnSurface; background: %inverseSurface; border: none; padding: 4px; }

QLabel[role="title"] { font-size: 24px; }
QLabel[role="headline"] { font-size: 32px; font-weight: 500; }
QLabel[role="cardTitle"] { font-size: 18px; font-weight: 500; }
QLabel[role="subtitle"] { font-size: 16px; color: %onSurfaceVariant; }
QLabel[role="small"] { font-size: 12px; color: %onSurfaceVariant; }
QLabel[role="error"] { color: %error; }
QLabel[role="notice"] { color: %inverseOnSurface; }

QPushButton { min-height: 40px; padding: 0 24px; border-radius: 20px; font-weight: 500; }
QPushButton:focus { outline: none; }
QPushButton[role="filled"] { background: %primary; color: %onPrimary; border: none; }
QPushButton[role="filled"]:hover { background: #95ddcf; }
QPushButton[role="filled"]:pressed { background: #a6e3d7; }
QPushButton[role="filled"]:focus { border: 2px solid %onPrimaryContainer; }
QPushButton[role="filled"]:disabled { background: #1f2725; color: #6e7573; }
QPushButton[role="outlined"] { background: transparent; color: %primary; border: 1px solid %outline; }
QPushButton[role="outlined"]:hover { background: #1a2a27; }
QPushButton[role="outlined"]:focus { border: 2px solid %primary; }
QPushButton[role="outlined"]:disabled { color: #6e7573; border-color: #2c3331; }
QPushButton[role="danger"] { background: transparent; color: %error; border: 1px solid %error; }
QPushButton[role="danger"]:hover { background: #2d1c1a; }
QPushButton[role="danger"]:focus { border: 2px solid %error; }
QPushButton[role="text"] { background: transparent; color: %primary; border: none; padding: 0 12px; }
QPushButton[role="text"]:hover { background: #1a2a27; }
QPushButton[role="text"]:focus { background: #1f302c; }

QFrame[role="card"] { background: %surfaceContainerLow; border-radius: 12px; }
QFrame[role="errorNotice"] { background: %errorContainer; border-radius: 12px; }
QFrame[role="errorNotice"] QLabel { color: %onErrorContainer; background: transparent; }
QFrame[role="snackbar"] { background: %inverseSurface; border-radius: 4px; }
QFrame[role="divider"] { background: %outlineVariant; border: none; }
QFrame[role="rail"] { background: %surface; }
QLabel[role="chip"] { background: %surfaceContainerHigh; border: 1px solid %outlineVariant; border-radius: 8px; padding: 4px 10px; font-family: "DejaVu Sans Mono", "Consolas", monospace; }

QLineEdit, QPlainTextEdit { background: %surfaceContainerHighest; color: %onSurface; border: none; border-bottom: 1px solid %onSurfaceVariant; border-top-left-radius: 4px; border-top-right-radius: 4px; padding: 8px 12px; selection-background-color: %primaryContainer; selection-color: %onPrimaryContainer; }
QLineEdit:focus, QPlainTextEdit:focus { border-bottom: 2px solid %primary; }
QLabel[role="fieldLabel"] { font-size: 12px; color: %onSurfaceVariant; }

QCheckBox, QRadioButton { background: transparent; }

QToolButton[role="railItem"] { background: transparent; border: none; color: %onSurfaceVariant; font-size: 12px; font-weight: 500; padding: 4px 0; }
QToolButton[role="railItem"]:checked { color: %onSurface; }
QToolButton[role="railItem"]:focus { outline: none; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar::handle:vertical { background: %surfaceVariant; border-radius: 5px; min-height: 32px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QDialog[role="dialog"] { background: %surfaceContainerHigh; border: 1px solid %outlineVariant; }
QDialog[role="dialog"] QLabel { background: transparent; }
)";

// Fusion with check boxes and radio buttons drawn the Material way; the
// indicators are painted here because a style sheet cannot draw a tick.
class MaterialStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it wraps and hands it whatever is not
    // overridden below.
    MaterialStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // Width and height get the same value for both kinds of indicator, so the rectangle that
    // drawPrimitive() later receives is square, and its tick geometry relies on that.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight || metric == PM_ExclusiveIndicatorWidth
            || metric == PM_ExclusiveIndicatorHeight)
            return kIndicatorSize;
        if (metric == PM_CheckBoxLabelSpacing || metric == PM_RadioButtonLabelSpacing)
            return kIndicatorSpacing;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    // Paints the two indicator elements completely and passes every other element to Fusion. The
    // shape comes from the element, the fill from State_On, and the fading from State_Enabled.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        QColor accent(on ? color::primary : color::onSurfaceVariant);
        // Fading the accent alone dims the outline, the filled box and the radio dot, since they
        // all use it; the tick has its own colour and stays opaque.
        if (!enabled)
            accent.setAlphaF(0.38);
        // The painter belongs to the caller and is used for further drawing, so the pen, brush and
        // render hint set below must be undone by the restore() at the end. A new branch that
        // returns early would have to restore as well.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A 2 px pen is centred on the outline and reaches 1 px beyond it, so the shape is inset
        // to keep the stroke from being clipped. For an 18 px indicator the box is 15 px wide,
        // from 1.5 to 16.5, and the stroke ends at 0.5 and 17.5.
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        if (element == PE_IndicatorCheckBox) {
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(accent);
                // Without a pen the fill would end at the box itself, so it is grown by 1 px on
                // each side. That gives 17 px, the same outer size as the stroked empty box, and
                // the indicator does not seem to shrink when checked.
                painter->drawRoundedRect(box.adjusted(-1, -1, 1, 1), 2, 2);
                QPen tick(QColor(color::onPrimary), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                painter->setPen(tick);
                const qreal w = box.width();
                QPainterPath path;
                // The tick points are fractions of the box width, used for the vertical offsets
                // too because the box is square. With a 15 px box starting at 1.5 they are (4.2,
                // 9.3), (7.8, 12.9) and (14.1, 5.7).
                path.moveTo(box.left() + w * 0.18, box.top() + w * 0.52);
                path.lineTo(box.left() + w * 0.42, box.top() + w * 0.76);
                path.lineTo(box.left() + w * 0.84, box.top() + w * 0.28);
                // drawPath() also fills an open path with the current brush. The accent brush left
                // from the box would paint the tick's triangle a second time, which shows when the
                // accent is translucent.
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(path);
            } else {
                painter->setPen(QPen(accent, 2));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(box, 2, 2);
            }
        } else {
            painter->setPen(QPen(accent, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box);
            if (on) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(accent);
                // These are radii, not diameters: a 15 px ring gets a dot of radius 3.75, half as
                // wide as the ring.
                painter->drawEllipse(box.center(), box.width() / 4, box.height() / 4);
            }
        }
        painter->restore();
    }

private:
    static constexpr int kIndicatorSize = 18;
    static constexpr int kIndicatorSpacing = 12;
};

} // namespace

// Covers what is drawn from the palette rather than from a rule of the style sheet. The roles are
// filled from the same constants as the sheet, so both agree.
QPalette darkPalette()
{
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, QRgb rgb) { p.setColor(QPalette::All, role, QColor(rgb)); };
    set(QPalette::Window, color::surface);
    set(QPalette::WindowText, color::onSurface);
    set(QPalette::Base, color::surfaceContainerHighest);
    set(QPalette::AlternateBase, color::surfaceContainer);
    set(QPalette::Text, color::onSurface);
    set(QPalette::PlaceholderText, color::onSurfaceVariant);
    set(QPalette::Button, color::surfaceContainerHigh);
    set(QPalette::ButtonText, color::primary);
    set(QPalette::BrightText, color::error);
    set(QPalette::Highlight, color::primaryContainer);
    set(QPalette::HighlightedText, color::onPrimaryContainer);
    set(QPalette::ToolTipBase, color::inverseSurface);
    set(QPalette::ToolTipText, color::inverseOnSurface);
    set(QPalette::Link, color::primary);
    set(QPalette::Mid, color::outline);
    set(QPalette::Dark, color::surfaceContainerLowest);
    set(QPalette::Shadow, color::scrim);
    // These have to come after the calls above, because QPalette::All includes the Disabled group
    // and would overwrite the grey.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xff6e7573));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xff6e7573));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0xff6e7573));
    return p;
}

QString styleSheet()
{
    return withColors(QString::fromUtf8(kSheet));
}

// Call it with a live application object, which takes ownership of the new style. The base font
// size is not set here but comes from the first rule of the sheet.
void applyTheme(QApplication &app)
{
    // Fusion draws every control from the palette and the sheet alike on
    // every platform, so the dark look does not depend on the desktop's style.
    app.setStyle(new MaterialStyle);
    app.setPalette(darkPalette());
    app.setStyleSheet(styleSheet());
}

// Safe to call again to change a look at run time, for example from "subtitle" to "error".
void setRole(QWidget *widget, const char *role)
{
    widget->setProperty(kRoleProperty, QString::fromLatin1(role));
    // Property selectors are matched when a widget is polished, not when the property changes.
    // Without this pair, a widget that was already polished would keep the look of its former
    // role.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace tamsel::ui
