/*
 * Builds a modal dialog with a picture beside three lines of text: the product name, its version
 * and its type number. The constructor does all the work and converts the UTF-8 arguments to Qt
 * strings, so the caller's buffers are not needed afterwards. The dialog only shows what it was
 * given; no data is read back from it.
 */
#include "libtrestleui/KVX_ClientAboutDlg.h"
#include "libtrestleui/KVX_GuiUtil.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

KVX_ClientAboutDlg::KVX_ClientAboutDlg(QWidget* parent, const char* icon, uint32_t productType,
                                       const char* productName, const char* version)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  const QString name = QString::fromUtf8(productName != nullptr ? productName : "");
  setWindowTitle(KVX_VisibleQText(QString("About %1").arg(name)));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  auto* picture = new QLabel(this);
  // A null icon becomes an empty path, which gives a null pixmap: the label stays blank but still
  // holds its 80 pixels, so the text column does not move.
  picture->setPixmap(QPixmap(QString::fromUtf8(icon != nullptr ? icon : "")));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  picture->setFixedWidth(80);
  top->addWidget(picture);
  auto* texts = new QVBoxLayout();
  auto* title = new QLabel(name, this);
  title->setObjectName("product");
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  title->setFont(bold);
  texts->addWidget(title);
  auto* versionLabel = new QLabel(QString("Version %1").arg(QString::fromUtf8(version != nullptr ? version : "")), this);
  versionLabel->setObjectName("version");
  // Lets the user mark the version with the mouse and copy it.
  versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(versionLabel);
  auto* typeLabel = new QLabel(QString("Product Type: %1").arg(productType), this);
  typeLabel->setObjectName("type");
  texts->addWidget(typeLabel);
  texts->addStretch();
  top->addLayout(texts, 1);
  layout->addLayout(top);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  setMinimumWidth(360);
}

KVX_ClientAboutDlg::~KVX_ClientAboutDlg() = default;
