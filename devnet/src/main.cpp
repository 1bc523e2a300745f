#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stderr) << "tamsel-devnet: the local chain is not built yet.\n";
    return 0;
}
