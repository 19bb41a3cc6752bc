#include "app/UnitMain.h"

void TFormMain::connectRecordCommands()
{
}
