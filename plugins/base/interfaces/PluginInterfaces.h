#pragma once
// Every interface and record that crosses the boundary between the authoring program and its
// plug-ins, in one include.
#include "base/interfaces/BrushInterface.h"
#include "base/interfaces/ChangeCodes.h"
#include "base/interfaces/ExporterInterface.h"
#include "base/interfaces/FilterInterface.h"
#include "base/interfaces/ImageMixerInterface.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/MetaDataInterface.h"
#include "base/interfaces/PaintToolInterface.h"
#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "base/interfaces/StitcherInterface.h"
#include "base/interfaces/WarpInterface.h"
#include "base/interfaces/WorkspaceInterface.h"
#include "runtime/KernelInterface.h"
#include "runtime/ViewRecord.h"
