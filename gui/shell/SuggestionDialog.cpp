/*
 * Builds a modal window entirely in its constructor: a title, a text with the given home page in
 * it, and a button that closes it. The widgets belong to the dialog and are deleted with it; the
 * caller supplies the address and shows the window.
 */
#include "gui/shell/SuggestionDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kalvix::gui {

SuggestionDialog::SuggestionDialog(const QString& homePage, QWidget* parent) : QDialog(parent) {
  setObjectName("TfrmSugestao");
  setWindowTitle(QString::fromUtf8(kSuggestionCaption));
  setModal(true);

  auto* title = new QLabel(QStringLiteral("<b>Sugestões e problemas</b>"), this);
  auto* text = new QLabel(this);
  text->setWordWrap(true);
  text->setTextFormat(Qt::RichText);
  // The label reads its text as HTML, so the address is escaped; otherwise a "&" or "<" in it
  // would be taken as markup.
  text->setText(QString::fromUtf8(
                    "<p>Envie sua sugestão ou descreva o problema pela página do sistema:<br>%1</p>"
                    "<p>Ao relatar um problema, anexe uma imagem da tela de erro e diga o que estava "
                    "fazendo quando ele aconteceu.</p>"
                    "<p>Antes de falar com o suporte, atualize o sistema pelo botão "
                    "<i>Atualizar Sistema</i> da faixa de opções: o problema pode já estar resolvido.</p>")
                    .arg(homePage.toHtmlEscaped()));
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
  // The Close button has the reject role, so its click arrives as rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 12);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addStretch();
  layout->addWidget(buttons);
  // The fixed width decides where the text wraps; the height stays free.
  setFixedWidth(460);
}

}  // namespace kalvix::gui
