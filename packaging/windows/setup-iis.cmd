@echo off
rem setup-iis.cmd FOLDER [SITE [ACCOUNT]]
rem Sets up IIS (7 and later, with the CGI role service) to run merolin.exe
rem from FOLDER as /cgi-bin/tolv of SITE. Run it as an administrator.
rem   FOLDER   the CGI folder, for example C:\inetpub\tolv; made when missing,
rem            and merolin.exe, time_bar.gif and web.config are copied into it
rem            from beside this script unless they are already there
rem   SITE     the IIS site (default: Default Web Site)
rem   ACCOUNT  the account the CGI program runs as (default: IUSR, the account
rem            of anonymous requests)
rem Settings that a folder's web.config may not make (the handler mapping and
rem the CGI time-out are locked at folder level, the CGI restriction exists at
rem server level only) are written into applicationHost.config for the
rem folder's URL. Each step stops the script when it fails.
setlocal EnableExtensions DisableDelayedExpansion

if "%~1"=="" goto :usage
set "dir=%~f1"
if "%dir:~-1%"=="\" set "dir=%dir:~0,-1%"
set "site=%~2"
if "%site%"=="" set "site=Default Web Site"
set "account=%~3"
if "%account%"=="" set "account=IUSR"
set "url=%site%/cgi-bin/tolv"
set "kit=%~dp0"
set "appcmd=%SystemRoot%\System32\inetsrv\appcmd.exe"
set "icacls=%SystemRoot%\System32\icacls.exe"

if not exist "%appcmd%" goto :no_appcmd

echo setup-iis: the folder %dir%
if not exist "%dir%\" mkdir "%dir%"
if errorlevel 1 goto :failed
call :place merolin.exe
if errorlevel 1 goto :failed
call :place time_bar.gif
if errorlevel 1 goto :failed
call :place web.config
if errorlevel 1 goto :failed

echo setup-iis: the virtual directory %url%
"%appcmd%" add vdir /app.name:"%site%/" /path:/cgi-bin/tolv /physicalPath:"%dir%"
rem 183: it exists already; point it at the folder.
if %errorlevel% equ 183 goto :vdir_exists
if errorlevel 1 goto :failed
goto :vdir_done
:vdir_exists
"%appcmd%" set vdir "%url%" /physicalPath:"%dir%"
if errorlevel 1 goto :failed
:vdir_done

echo setup-iis: CGI restriction: allow %dir%\merolin.exe and no other program
"%appcmd%" set config -section:system.webServer/security/isapiCgiRestriction /+"[path='%dir%\merolin.exe',allowed='True',description='merolin']" /commit:apphost
if %errorlevel% equ 183 goto :restriction_exists
if errorlevel 1 goto :failed
goto :restriction_done
:restriction_exists
"%appcmd%" set config -section:system.webServer/security/isapiCgiRestriction /[path='%dir%\merolin.exe'].allowed:"True" /commit:apphost
if errorlevel 1 goto :failed
:restriction_done

echo setup-iis: handler mapping: merolin.exe alone runs, as CGI; the *.exe mapping is removed here
"%appcmd%" set config "%url%" -section:system.webServer/handlers /accessPolicy:"Read, Script, Execute" /commit:apphost
if errorlevel 1 goto :failed
"%appcmd%" set config "%url%" -section:system.webServer/handlers /-"[name='CGI-exe']" /commit:apphost
if errorlevel 1 goto :handlers_failed
"%appcmd%" set config "%url%" -section:system.webServer/handlers /+"[name='merolin',path='merolin.exe',verb='GET,POST',modules='CgiModule',resourceType='File',requireAccess='Execute']" /commit:apphost
if %errorlevel% equ 183 goto :handlers_done
if errorlevel 1 goto :failed
:handlers_done

rem Above merolin's own limit of 60 s for an export, so that merolin ends a
rem hung export and cleans up before IIS terminates it.
echo setup-iis: CGI time-out 90 s
"%appcmd%" set config "%url%" -section:system.webServer/cgi /timeout:"00:01:30" /commit:apphost
if errorlevel 1 goto :failed

rem The folder's own access list, inherited by what is put in it:
rem administrators and the system in full; IIS worker processes (IIS_IUSRS)
rem read web.config; ACCOUNT reads and runs the files and may create files
rem in the folder (WD, this folder only), and through CREATOR OWNER has full
rem control of the files it created (its exports), none over merolin.exe,
rem kalvo.exe or the data. Last, the ACEs inherited from the parent go.
echo setup-iis: permissions of %dir% for %account%
"%icacls%" "%dir%" /grant "*S-1-5-32-544:(OI)(CI)F" "*S-1-5-18:(OI)(CI)F"
if errorlevel 1 goto :failed
"%icacls%" "%dir%" /grant "IIS_IUSRS:(OI)(CI)RX" "%account%:(OI)(CI)RX" "%account%:(WD)"
if errorlevel 1 goto :failed
"%icacls%" "%dir%" /grant "*S-1-3-0:(OI)(IO)F"
if errorlevel 1 goto :failed
"%icacls%" "%dir%" /inheritance:r
if errorlevel 1 goto :failed

echo.
echo setup-iis: done. Put into %dir%: kalvo.exe (the scheduler's exporter),
echo the schedule files (*.sch) and the colour files (*.type); then open
echo   http://localhost/cgi-bin/tolv/merolin.exe?sch=%%83p%%83p^&type=%%83p%%83p.type^&sel=today
exit /b 0

:place
if not exist "%dir%\%~1" goto :place_copy
echo   kept %dir%\%~1
exit /b 0
:place_copy
copy /b "%kit%%~1" "%dir%\%~1" >nul
if errorlevel 1 exit /b 1
echo   copied %~1
exit /b 0

:no_appcmd
echo setup-iis: %appcmd% is missing: install IIS with the CGI role service first 1>&2
exit /b 1

:handlers_failed
set status=%errorlevel%
echo setup-iis: removing the *.exe mapping (CGI-exe) for %url% failed with %status%. 1>&2
echo An earlier run may have removed it already; see the folder's handlers with 1>&2
echo   "%appcmd%" list config "%url%" -section:system.webServer/handlers 1>&2
exit /b %status%

:failed
set status=%errorlevel%
echo setup-iis: the last command failed with %status%; the steps after it were not made. 1>&2
exit /b %status%

:usage
echo usage: setup-iis.cmd FOLDER [SITE [ACCOUNT]] 1>&2
echo   for example: setup-iis.cmd C:\inetpub\tolv "Default Web Site" 1>&2
exit /b 2
