// One copy of the program per user (and per set of files): the first copy
// holds a guard for its whole run; a later copy asks it to bring its window
// forward and ends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>



namespace tamsel::runner {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        First,      // this copy holds the guard
        HandedOver, // another copy runs; it was asked to show its window
        Unguarded,  // the guard could not be made; run without it
    };

    // key: the guard's name, e.g. "tamsel-pc.instance".
    explicit SingleInstance(QString key, QObject *parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();

    // The window a later copy brings forward.
    void setWindow(QWidget *window);

signals:
    // A later copy asked for the window.
    void activationRequested();

private:
    struct Platform;
    QString _key;
    QPointer<QWidget> _window;
    std::unique_ptr<Platform> _platform;
};

} // namespace tamsel::runner
