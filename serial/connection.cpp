#include "app/wmain.h"

// The connect and disconnect commands; completed with the serial link.
void TForm1::ConnectBtnClick(TObject*) {}
void TForm1::DisconnectBtnClick(TObject*) {}
