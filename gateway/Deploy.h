#pragma once
// `ogc-cgi deploy SERVICE DIR`: what an administrator does to put a service under a
// web server's CGI folder, done in one step: DIR/SERVICE.cgi, a symlink to the front,
// and DIR/SERVICE.ini, from the example settings file.

// `arguments` are the words after "deploy". Returns the exit status: 0 made, 1
// refused (nothing changed), 2 wrong words.
int DeployService(int count, char** arguments);
