/*
 * Builds the header band from two plain-text labels stacked on the left, a fixed square symbol
 * label on the right, and a gradient strip under them. The accessors read and write the labels
 * directly.
 */
#include "widgets/HeaderBand.h"

#include "widgets/GradientStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Height budget: 61 rows less the 6-row strip leaves 55; the row's top and bottom margins of 6 and
// 4 leave 45, the symbol's side.
constexpr int BandHeight = 61;
constexpr int StripHeight = 6;
constexpr int SymbolSide = 45;

} // namespace

HeaderBand::HeaderBand(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), comment_(new QLabel(this)), symbol_(new QLabel(this)),
      strip_(new GradientStrip(this))
{
    setFixedHeight(BandHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setTextFormat(Qt::PlainText);
    comment_->setTextFormat(Qt::PlainText);
    comment_->setWordWrap(true);
    comment_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Long record lines must not widen the window: the texts take the width they are given.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Expanding height lets the comment take the rows the title leaves.
    comment_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    symbol_->setFixedSize(SymbolSide, SymbolSide);
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setAutoFillBackground(true);
    symbol_->setBackgroundRole(QPalette::Highlight);
    // Hidden until setSymbol gets a non-null pixmap.
    symbol_->hide();

    strip_->setOrientation(Qt::Horizontal);
    // Both colours are read once here, so the strip keeps them after later palette changes.
    strip_->setBeginColor(palette().color(QPalette::Highlight));
    strip_->setEndColor(palette().color(QPalette::Window));
    strip_->setFixedHeight(StripHeight);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(comment_, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 6, 8, 4);
    row->addLayout(texts, 1);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* band = new QVBoxLayout(this);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(0);
    band->addLayout(row, 1);
    band->addWidget(strip_);
}

QString HeaderBand::Title() const
{
    return title_->text();
}

void HeaderBand::setTitle(const QString& text)
{
    title_->setText(text);
    // Mirrors the text as the accessible name, so screen readers announce the same words.
    title_->setAccessibleName(text);
}

QString HeaderBand::Comment() const
{
    return comment_->text();
}

void HeaderBand::setComment(const QString& text)
{
    comment_->setText(text);
    comment_->setAccessibleName(text);
}

void HeaderBand::setSymbol(const QPixmap& picture)
{
    symbol_->setPixmap(picture);
    // A hidden symbol leaves its width to the texts.
    symbol_->setVisible(!picture.isNull());
}
