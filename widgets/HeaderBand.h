#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class GradientStrip;

// The band across the top of the record windows: a bold title, a comment under it, an optional
// symbol in a highlight-coloured square at the right, and a gradient strip along the bottom edge
// from the highlight colour to the window colour.
class HeaderBand : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString Comment READ Comment WRITE setComment)
public:
    explicit HeaderBand(QWidget* parent = nullptr);

    QString Title() const;
    void setTitle(const QString& text);
    QString Comment() const;
    void setComment(const QString& text);
    // A null pixmap (the default) shows no symbol square.
    void setSymbol(const QPixmap& picture);

private:
    QLabel* title_;
    QLabel* comment_;
    QLabel* symbol_;
    GradientStrip* strip_;
};
