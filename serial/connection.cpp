#include "serial/connection.h"

#include "app/wmain.h"

bool ConnectedFlag = false;

// The connect and disconnect commands; completed with the serial link.
void TForm1::ConnectBtnClick(TObject*) {}
void TForm1::DisconnectBtnClick(TObject*) {}
