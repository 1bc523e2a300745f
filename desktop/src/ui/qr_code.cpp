#include "ui/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace tamsel::ui {

namespace {

// libqrencode: version 0 asks for the smallest that fits; bit 0 of a module is dark.
constexpr int kSmallestVersion = 0;
constexpr unsigned char kDarkBit = 0x01;

struct QrFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

} // namespace

std::optional<QrMatrix> encodeQr(const QByteArray &bytes)
{
    // The encoder takes a C string; a text with a NUL in it cannot be given whole.
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    // Case kept as it is; the encoder picks the shortest mix of modes.
    constexpr int kCaseSensitive = 1;
    std::unique_ptr<QRcode, QrFree> code(
        QRcode_encodeString(bytes.constData(), kSmallestVersion, QR_ECLEVEL_L, QR_MODE_8, kCaseSensitive));
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.size = code->width;
    matrix.version = code->version;
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    matrix.dark.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        matrix.dark[i] = (code->data[i] & kDarkBit) != 0;
    return matrix;
}

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kQrSide, kQrSide);
}

void QrCodeView::setText(const QString &text)
{
    _text = text;
    _matrix = encodeQr(text.toUtf8());
    setAccessibleName(QStringLiteral("QR code of ") + text);
    update();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!_matrix)
        return;
    // Module edges are snapped to device pixels, so the code stays sharp and
    // every module keeps its place at any scale.
    const qreal dpr = devicePixelRatioF();
    const qreal area = (kQrSide - 2 * kQrMargin) * dpr;
    const qreal cell = area / _matrix->size;
    const auto edge = [&](int i) { return std::round(kQrMargin * dpr + i * cell) / dpr; };
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < _matrix->size; ++y) {
        for (int x = 0; x < _matrix->size; ++x) {
            if (_matrix->at(x, y))
                painter.drawRect(QRectF(QPointF(edge(x), edge(y)), QPointF(edge(x + 1), edge(y + 1))));
        }
    }
}

} // namespace tamsel::ui
