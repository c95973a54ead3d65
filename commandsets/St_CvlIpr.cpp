/*
 * Sets the controller type and fixes the encoder switch answer.
 */
#include "commandsets/St_CvlIpr.h"

Tst_CorvaleIpr::Tst_CorvaleIpr(TZelvoGer* AControl) : Tst_ZelvoIPR(AControl) { StrgTyp = TStrgTyp::CORVALE; }

bool Tst_CorvaleIpr::GetEncoderPosition() { return false; }
