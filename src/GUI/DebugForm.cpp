/*
 * Fills a debug window with text dumps for each registered interactor. One tab shows its area
 * tree, its root view tree and its domain's hierarchy; the other shows the change holders of its
 * session. Interactors are added and removed by pointer, and either call rebuilds every text from
 * scratch through UpdateDebugInfo. The window therefore shows a snapshot taken at the last change.
 */
#include "src/GUI/DebugForm.h"

#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "src/Platform/Configuration/uConfiguration.h"
#include "src/Platform/Domain/uChangeManager.h"
#include "src/Platform/Domain/uDomain.h"
#include "src/Platform/Domain/uEntity.h"
#include "src/Platform/Domain/uSession.h"
#include "src/Platform/Presenter/uInteractor.h"
#include "src/Platform/Presenter/uUIBuilder.h"
#include "src/Platform/Presenter/uView.h"

namespace {

// Read-only and unwrapped, with both scroll bars always shown, so long hierarchy lines stay on one
// row.
QPlainTextEdit* Memo(QWidget* AParent, const QString& AName) {
  auto* memo = new QPlainTextEdit(AParent);
  memo->setObjectName(AName);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return memo;
}

// Formats an address as eight upper-case hex digits, zero-padded: 0x1a2b0 gives 0001A2B0.
QString Hex(const void* AObject) {
  return QStringLiteral("%1")
      .arg(static_cast<quint32>(reinterpret_cast<quintptr>(AObject)), 8, 16, QLatin1Char('0'))
      .toUpper();
}

}  // namespace

TDebugFm::TDebugFm(QWidget* AParent) : QDialog(AParent, Qt::Window) {
  setObjectName(QStringLiteral("DebugFm"));
  setWindowTitle(QStringLiteral("Отладочная информация"));
  pcPages = new QTabWidget(this);
  auto* first = new QWidget(pcPages);
  mmAreas = Memo(first, QStringLiteral("mmAreas"));
  mmViews = Memo(first, QStringLiteral("mmViews"));
  mmDomain = Memo(first, QStringLiteral("mmDomain"));
  // Areas fill the left pane; views sit above the domain dump in the right pane.
  auto* right = new QSplitter(Qt::Vertical, first);
  right->addWidget(mmViews);
  right->addWidget(mmDomain);
  auto* left = new QSplitter(Qt::Horizontal, first);
  left->addWidget(mmAreas);
  left->addWidget(right);
  auto* firstLayout = new QVBoxLayout(first);
  firstLayout->addWidget(left);
  auto* second = new QWidget(pcPages);
  mmHolders = Memo(second, QStringLiteral("mmHolders"));
  auto* secondLayout = new QVBoxLayout(second);
  secondLayout->addWidget(mmHolders);
  pcPages->addTab(first, QStringLiteral("UI"));
  pcPages->addTab(second, QStringLiteral("Holders"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcPages);
  resize(993, 785);
}

void TDebugFm::AddInteractor(TInteractor* AInteractor) {
  if (!AInteractor) return;
  // Registering the same pointer twice adds no second entry, but the texts are still refreshed.
  const bool known = std::any_of(FInteractors.begin(), FInteractors.end(),
                                 [AInteractor](const auto& AItem) { return AItem.second == AInteractor; });
  TConfiguration* configuration = AInteractor->Configuration();
  // Without a configuration the entry's heading is empty.
  if (!known) FInteractors.emplace_back(configuration ? configuration->Name() : QString(), AInteractor);
  // The window speaks the language of the first interactor it shows.
  if (FInteractors.front().second == AInteractor)
    setWindowTitle(
        AInteractor->Translate(QStringLiteral("@TDebugFm@Caption"), QStringLiteral("Отладочная информация")));
  UpdateDebugInfo();
}

void TDebugFm::RemoveInteractor(TInteractor* AInteractor) {
  // Erase-remove drops every entry holding this pointer; an unknown pointer changes nothing but
  // triggers the refresh. A title set by a removed first interactor stays as it is.
  FInteractors.erase(std::remove_if(FInteractors.begin(), FInteractors.end(),
                                    [AInteractor](const auto& AItem) { return AItem.second == AInteractor; }),
                     FInteractors.end());
  UpdateDebugInfo();
}

void TDebugFm::UpdateDebugInfo() {
  QString areas;
  QString views;
  QString domain;
  QString holders;
  const QString breaks = QStringLiteral("\r\n\r\n");
  for (const auto& [name, interactor] : FInteractors) {
    // Each section starts with the configuration name in upper case and ends with a blank line,
    // using CRLF pairs throughout.
    const QString heading = name.toUpper() + breaks;
    TUIBuilder* builder = interactor->UIBuilder();
    // A missing builder, root view or domain leaves that section empty under its heading instead
    // of skipping the interactor, so the four texts keep the same order of headings.
    areas += heading + (builder ? builder->TextHierarchy() : QString()) + breaks;
    views += heading + (builder && builder->RootView() ? builder->RootView()->TextHierarchy() : QString()) + breaks;
    domain += heading + (interactor->Domain() ? interactor->Domain()->TextHierarchy() : QString()) + breaks;
    holders += heading + HoldersInfo(interactor) + breaks;
  }
  mmAreas->setPlainText(areas);
  mmViews->setPlainText(views);
  mmDomain->setPlainText(domain);
  mmHolders->setPlainText(holders);
}

QString TDebugFm::HoldersInfo(TInteractor* AInteractor) {
  QString result;
  TUserSession* session = AInteractor ? AInteractor->Session() : nullptr;
  // No interactor or no session gives an empty text.
  if (!session) return result;
  for (const auto& holder : session->Holders()) {
    result += QStringLiteral("\r\nHOLDER: $") + Hex(holder.get());
    if (holder->ParentHolder()) result += QStringLiteral(", parent: $") + Hex(holder->ParentHolder());
    for (int i = 0; i < holder->ChangedCount(); ++i) {
      const TChangedEntity* record = holder->Record(i);
      TEntity* entity = record->Entity();
      // A record whose entity went shows its definition and "(deleted)".
      const QString name = entity ? entity->DisplayName() : record->DefinitionName() + QStringLiteral(" (deleted)");
      // One line per changed record, giving its name and then its field count, as in "Order 12 -
      // 3".
      result += QStringLiteral("\r\n") + name + QStringLiteral(" - ") + QString::number(record->FieldCount());
    }
  }
  return result;
}
