#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream(stderr) << "tamsel-pc: the desktop window is not built yet.\n";
    return 0;
}
