#ifndef VANTREL2_H
#define VANTREL2_H

// Everything an application needs of Vantrel2.
#include <vantrel2/Vantrel2Version.h>
#include "AVIRecorder.h"
#include "BusManager.h"
#include "Camera.h"
#include "CameraBase.h"
#include "Error.h"
#include "GigECamera.h"
#include "Image.h"
#include "ImageStatistics.h"
#include "Internal.h"
#include "TopologyNode.h"
#include "Utilities.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

#endif  // VANTREL2_H
