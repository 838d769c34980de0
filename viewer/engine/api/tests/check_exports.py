#!/usr/bin/env python3
"""Checks the export table of the viewer engine libraries against the interface's ordinal table.

Hosts bind every function by ordinal, so each name must stand at its own number and nothing else
may be exported. Reads the table with the cross tools' objdump (-p), not with our own reader.
Usage: check_exports.py <library.dll>...
"""
import re
import subprocess
import sys

# The interface's table: ordinal 1 upwards.
EXPECTED = """
kvoAttachKUVO kvoDetachKUVO kvoLoad kvoClose kvoSetPTRZ kvoGetPTRZ kvoResetPTRZ kvoSetDefaultPTRZ
kvoGetSrcDibAddr kvoGetDestDibAddr kvoIsKUVOLoaded kvoMuteBackGndSnd kvoPlayMedia kvoRealizePal
kvoSetDrawWindow kvoKUVOSDKCount kvoDetachAll kvoSetScriptState kvoGetScriptState
kvoCreateMediaStream kvoDestroyMediaStream kvoProcessStreamBlock kvoSetLanguagePath
kvoGetLanguagePath kvoHitTest kvoLoad2 kvoSetNavigationSpeed kvoGetNavigationSpeed
kvoGetThumbnail kvoSetNavigationLimits kvoGetNavigationLimits kvoGetMediaStreamStatus
kvoGetHotSpotInfo kvoGetHotSpotCount kvoRemoveHotSpot kvoGetMediaObject kvoGetMediaObjectCount
kvoGetKUVOInfo kvoGetVersion kvoSetWindowRect kvoGetPalette kvoGetPalette2 kvoGetHotSpotsEnable
kvoSetHotSpotsEnable kvoGetTargetState kvoSetTargetState kvoGetUIMethod kvoSetUIMethod
kvoRewindScript kvoGetInteractState kvoSetInteractState kvoSetPopupLabelFont kvoGetBookmarkPos
kvoGetBookmarkCount kvoGetBookmarkInfo kvoForward kvoBack kvoGetAutoIdleQuit kvoSetAutoIdleQuit
kvoGetPopupLabelEnable kvoSetPopupLabelEnable kvoGetBackgndPalette kvoSetBackgndPalette
kvoSetColorDepth kvoGetDefaultPTRZ kvoSetNotification kvoGetScriptCount kvoGetScriptPos
kvoGetScriptCmd kvoSetScriptCmd kvoGetKUVOInfo2 kvoGetMuteState kvoIsKUVO kvoIsKVScript
kvoSetFilter kvoSetDDEnable kvoGetFormatInfo kvoSetSurroundDewarp
""".split()


def exports(path):
    text = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], check=True, capture_output=True,
                          text=True).stdout
    base = int(re.search(r"Ordinal Base (\d+)", text).group(1))
    names = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    table = {}
    for line in names.splitlines()[1:]:
        m = re.match(r"\s*\[\s*(\d+)\]\s+(?:\+base\[\s*(\d+)\]\s+\S+\s+)?(\S+)\s*$", line)
        if not m:
            break
        ordinal = int(m.group(2)) if m.group(2) else int(m.group(1)) + base
        table[m.group(3)] = ordinal
    return table


def main(paths):
    assert len(EXPECTED) == 78, len(EXPECTED)
    wanted = {name: i + 1 for i, name in enumerate(EXPECTED)}
    failures = 0
    for path in paths:
        found = exports(path)
        for name, ordinal in wanted.items():
            if found.get(name) != ordinal:
                print(f"{path}: {name} at {found.get(name)}, wanted {ordinal}")
                failures += 1
        for name in sorted(set(found) - set(wanted)):
            print(f"{path}: {name} exported but not in the interface")
            failures += 1
        print(f"{path}: {len(found)} exports checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
