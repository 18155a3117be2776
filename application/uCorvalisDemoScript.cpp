#include "application/uCorvalisDemoScript.h"

void TCorvalisDemoScript::DoInit() {
  FAppTitle = QStringLiteral("Отчётность для ЦБ РФ");
  FVersion = QString::fromLatin1(cCorvalisDemoVersion);
}

void RegisterCorvalisDemoScript() {
  TScript::RegisterScript<TCorvalisDemoScript>(QStringLiteral("CorvalisDemo"));
}
