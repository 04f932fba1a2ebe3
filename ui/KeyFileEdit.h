#pragma once
#include <QString>
#include <QWidget>

class QLineEdit;

// The private key file by which a task logs in to its server: a line (empty: the keys of the SSH
// agent) and a file picker that starts in ~/.ssh. Only the file's name is kept, never what it holds;
// there is no password field anywhere.
class KeyFileEdit : public QWidget
{
    Q_OBJECT

public:
    explicit KeyFileEdit(QWidget *parent = nullptr);

    QString file() const;
    void setFile(const QString &file);

private:
    void pick();

    QLineEdit *line;
};
