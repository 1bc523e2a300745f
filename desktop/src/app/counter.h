// An integer that tells its observers when it changes.
#pragma once

#include <QObject>

namespace tamsel::app {

class ObservableCounter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int value() const { return _value; }
    void increment()
    {
        ++_value;
        emit changed();
    }

signals:
    void changed();

private:
    int _value = 0;
};

} // namespace tamsel::app
