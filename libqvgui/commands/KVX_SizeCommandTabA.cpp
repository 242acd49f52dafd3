#include "libqvgui/commands/KVX_SizeCommandTabA.h"

KVX_SizeCommandTabA::KVX_SizeCommandTabA(QWidget* parent, KVP_Config* /*config*/, KVP_ConfigUser* /*user*/,
                                         KVX_ConfigObj* /*options*/)
    : KVX_SizeCommandTab(parent) {}

int KVX_SizeCommandTabA::FillTab(KVX_SizeCommand* /*command*/) { return 1; }

int KVX_SizeCommandTabA::UpdateCommand(KVX_SizeCommand* /*command*/) { return 1; }
