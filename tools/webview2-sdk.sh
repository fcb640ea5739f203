#!/usr/bin/env bash
# Restores the WebView2 SDK that the Windows program is built with, from NuGet, into
# build/nuget (the version is pinned in tools/webview2/WebView2Sdk.csproj). Without dotnet it
# says so once and leaves the Windows program to be built without its window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work="$root/build/nuget"
version=$(sed -n 's/.*"Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$root/tools/webview2/WebView2Sdk.csproj")
if [[ -f "$work/microsoft.web.webview2/$version/build/native/include/WebView2.h" ]]; then
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "webview2: no dotnet here to restore the WebView2 SDK; the Windows program is built without its window (--headless only)"
  exit 0
fi
mkdir -p "$work/project"
cp "$root/tools/webview2/WebView2Sdk.csproj" "$work/project/"
if DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/project/WebView2Sdk.csproj" --packages "$work" --verbosity quiet; then
  echo "webview2: restored Microsoft.Web.WebView2 $version into build/nuget"
else
  echo "webview2: NuGet refused Microsoft.Web.WebView2 $version; the Windows program is built without its window (--headless only)" >&2
fi
