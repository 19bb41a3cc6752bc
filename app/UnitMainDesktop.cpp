#include "app/UnitMain.h"

void TFormMain::connectDesktopCommands()
{
}
