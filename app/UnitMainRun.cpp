#include "app/UnitMain.h"

void TFormMain::connectRunCommands()
{
}
