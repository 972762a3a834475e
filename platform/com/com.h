// The component model in one include: HRESULTs, GUIDs, BSTRs, VARIANTs, reference-counted
// objects, dispatch and type tables, connection points, IObjectSafety, control and host pieces,
// creation through the registry and in-process servers. See README.md for writing a server.
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/win_types.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/control.h"
#include "platform/com/create.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/host.h"
#include "platform/com/object_safety.h"
#include "platform/com/server.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
