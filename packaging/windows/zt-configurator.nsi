; The Windows installer of ZT Конфигуратор, made by scripts/windows-package.sh
; with NSIS: makensis -DVERSION=x.y.z -DSTAGE=<staged folder> -DOUTFILE=<setup.exe>.
; Installs the staged folder for all users, adds the Start-menu entries, opens
; .pktdat rig files with the program and offers it for .xml configuration
; files, and registers the uninstaller.
Unicode true
; 64-bit, like the programs (and Wine without 32-bit support can run it).
Target amd64-unicode
!include "MUI2.nsh"

Name "ZT Конфигуратор"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ZT Konfigurator"
InstallDirRegKey HKLM "Software\ZT Konfigurator" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${STAGE}\zt-configurator.ico"
!define MUI_UNICON "${STAGE}\zt-configurator.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZT Konfigurator"
!define PROGRAM "$INSTDIR\bin\zt-configurator.exe"

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\ZT Konfigurator" "InstallDir" "$INSTDIR"

  CreateDirectory "$SMPROGRAMS\ZT Конфигуратор"
  CreateShortCut "$SMPROGRAMS\ZT Конфигуратор\ZT Конфигуратор.lnk" "${PROGRAM}" "" "$INSTDIR\zt-configurator.ico"
  CreateShortCut "$SMPROGRAMS\ZT Конфигуратор\Руководство пользователя.lnk" "$INSTDIR\share\doc\zt-configurator\user-guide.html"

  ; Rig packet files open with the program; configuration files are plain
  ; .xml, so the program is offered for them ("Open with") without taking
  ; every XML file over.
  WriteRegStr HKLM "Software\Classes\ZTConfigurator.Packet" "" "Файл пакета стенда ZT"
  WriteRegStr HKLM "Software\Classes\ZTConfigurator.Packet\DefaultIcon" "" "$INSTDIR\zt-configurator.ico"
  WriteRegStr HKLM "Software\Classes\ZTConfigurator.Packet\shell\open\command" "" '"${PROGRAM}" "%1"'
  WriteRegStr HKLM "Software\Classes\.pktdat" "" "ZTConfigurator.Packet"
  WriteRegStr HKLM "Software\Classes\ZTConfigurator.Configuration" "" "Файл конфигурации ZT"
  WriteRegStr HKLM "Software\Classes\ZTConfigurator.Configuration\DefaultIcon" "" "$INSTDIR\zt-configurator.ico"
  WriteRegStr HKLM "Software\Classes\ZTConfigurator.Configuration\shell\open\command" "" '"${PROGRAM}" "%1"'
  WriteRegStr HKLM "Software\Classes\.xml\OpenWithProgids" "ZTConfigurator.Configuration" ""
  WriteRegStr HKLM "Software\Classes\Applications\zt-configurator.exe\shell\open\command" "" '"${PROGRAM}" "%1"'
  WriteRegStr HKLM "Software\Classes\Applications\zt-configurator.exe\SupportedTypes" ".xml" ""
  WriteRegStr HKLM "Software\Classes\Applications\zt-configurator.exe\SupportedTypes" ".pktdat" ""

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ZT Конфигуратор"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zt-configurator.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\ZT Конфигуратор\*.lnk"
  RMDir "$SMPROGRAMS\ZT Конфигуратор"
  DeleteRegKey HKLM "Software\Classes\ZTConfigurator.Packet"
  DeleteRegKey HKLM "Software\Classes\ZTConfigurator.Configuration"
  DeleteRegValue HKLM "Software\Classes\.xml\OpenWithProgids" "ZTConfigurator.Configuration"
  ReadRegStr $0 HKLM "Software\Classes\.pktdat" ""
  StrCmp $0 "ZTConfigurator.Packet" 0 +2
    DeleteRegKey HKLM "Software\Classes\.pktdat"
  DeleteRegKey HKLM "Software\Classes\Applications\zt-configurator.exe"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\ZT Konfigurator"
  RMDir /r "$INSTDIR"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd
