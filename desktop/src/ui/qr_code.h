// A QR code of a text, and the widget that draws it: the smallest version that
// holds the text at error-correction level L, black modules on white with a
// quiet margin, in a square of fixed size.
#pragma once

#include <QByteArray>
#include <QWidget>

#include <optional>
#include <vector>

namespace tamsel::ui {

// The side of the drawn code and the white margin around its modules, in units.
inline constexpr int kQrSide = 140;
inline constexpr int kQrMargin = 8;

// The modules of a QR code, row by row; true is a dark module.
struct QrMatrix {
    int size = 0;
    int version = 0;
    std::vector<bool> dark;

    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// Encodes exactly these bytes; none when they do not fit in any version.
std::optional<QrMatrix> encodeQr(const QByteArray &bytes);

class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QWidget *parent = nullptr);

    // Encodes the text as UTF-8; an empty or unencodable text draws a blank square.
    void setText(const QString &text);
    QString text() const { return _text; }
    const std::optional<QrMatrix> &matrix() const { return _matrix; }

    QSize sizeHint() const override { return {kQrSide, kQrSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    std::optional<QrMatrix> _matrix;
};

} // namespace tamsel::ui
