// The card's front and back as images, drawn by the card-face library
// (QorImage.dll) from the identity record of the last read and carried as
// base64 text of the JPEG it writes. Each takes the reader hold: the record
// is the held state's RCardMsg, and the working files ("tmp.jpg", "tmp.bmp",
// "tmp.wlt" in the working folder) have fixed names. Empty text means no image:
// the function is not loaded, or the library wrote no file.
#pragma once

#include <string>

#include "device/reader_hold.h"

namespace pelquin::readerdll {

// Draws both sides of the card in the record by its CardType and stores them
// in its FrontImg and BackImg: "0" the resident card; "1" and "3" the
// foreigner card (both editions); any other kind the residence permit, with
// the Hong Kong and Macao back when the card number begins with "81" or "82",
// else the Taiwan back.
void AddCardFaces(device::ReaderHold& hold);

// The single sides, each reading the record. The fronts decode the portrait
// block (RWltBuf) for the library first.
std::string getIDFrontImg(device::ReaderHold& hold);
std::string getIDBackImg(device::ReaderHold& hold);
std::string getIDHMTFrontImg(device::ReaderHold& hold);
std::string getIDHMBackImg(device::ReaderHold& hold);
std::string getIDTwBackImg(device::ReaderHold& hold);
std::string getForeignerIDFrontImage(device::ReaderHold& hold);
std::string getForeignerIDBackImage(device::ReaderHold& hold);

}  // namespace pelquin::readerdll
