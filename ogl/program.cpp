#include "ogl/program.h"

#include <cstdio>

#include "ogl/util.h"

oglShaderObject::oglShaderObject(int target_) : target(target_) {
	progName = glCreateShaderObjectARB(target_);
}

oglShaderObject::~oglShaderObject() { glDeleteObjectARB(progName); }

void oglShaderObject::set(const char *programText) {
	glShaderSourceARB(progName, 1, &programText, NULL);
	glCompileShaderARB(progName);
	checkOp(progName, GL_OBJECT_COMPILE_STATUS_ARB, programText);
	oglCheck(programText);
}

void checkOp(GLhandleARB obj, int what, const char *where) {
	int compiled = 0;
	glGetObjectParameterivARB(obj, what, &compiled);
	if (compiled) return;
	std::printf("Compile error on program: %s\n", where);
	// abort() flushes nothing: without this the line is lost whenever stdout
	// is a pipe or a file.
	std::fflush(stdout);
	int len = 0;
	char log[1000];
	log[0] = 0;
	glGetInfoLogARB(obj, 1000, &len, log);
	oglExit("compilation of GLSL code:", log);
}

oglProgramObject::oglProgramObject(oglShaderObject *v, oglShaderObject *f) {
	vert = v;
	frag = f;
	prog = glCreateProgramObjectARB();
	oglCheck("before attach");
	glAttachObjectARB(prog, vert->get());
	glAttachObjectARB(prog, frag->get());
	glLinkProgramARB(prog);
	checkOp(prog, GL_OBJECT_LINK_STATUS_ARB, "link");
	oglCheck("link");
}

oglProgramObject::~oglProgramObject() {
	glDeleteObjectARB(prog);
	if (vert) delete vert;
	if (frag) delete frag;
}

// GLEW leaves these null when the driver lacks GL_ARB_shader_objects (or no
// context was current at glewInit); calling one would crash without a word.
static void requireShaderEntryPoints() {
	static bool checked = false;
	if (checked) return;
	struct EntryPoint {
		const char *name;
		bool present;
	};
	const EntryPoint entries[] = {
		{"glCreateShaderObjectARB", glCreateShaderObjectARB != nullptr},
		{"glShaderSourceARB", glShaderSourceARB != nullptr},
		{"glCompileShaderARB", glCompileShaderARB != nullptr},
		{"glCreateProgramObjectARB", glCreateProgramObjectARB != nullptr},
		{"glAttachObjectARB", glAttachObjectARB != nullptr},
		{"glLinkProgramARB", glLinkProgramARB != nullptr},
		{"glGetObjectParameterivARB", glGetObjectParameterivARB != nullptr},
		{"glGetInfoLogARB", glGetInfoLogARB != nullptr},
		{"glUseProgramObjectARB", glUseProgramObjectARB != nullptr},
		{"glGetUniformLocationARB", glGetUniformLocationARB != nullptr},
		{"glUniform1iARB", glUniform1iARB != nullptr},
		{"glUniform4fvARB", glUniform4fvARB != nullptr},
		{"glUniformMatrix4fvARB", glUniformMatrix4fvARB != nullptr},
		{"glDeleteObjectARB", glDeleteObjectARB != nullptr},
	};
	for (const EntryPoint &e : entries) {
		if (!e.present) {
			char why[160];
			std::snprintf(why, sizeof why, "GL_ARB_shader_objects is not available (%s is missing)", e.name);
			oglExit("oglProgramFromStrings", why);
		}
	}
	checked = true;
}

oglProgramObject *oglProgramFromStrings(const char *vertex_glsl, const char *frag_glsl) {
	requireShaderEntryPoints();
	oglShaderObject *vert = new oglShaderObject(GL_VERTEX_SHADER_ARB);
	oglShaderObject *frag = new oglShaderObject(GL_FRAGMENT_SHADER_ARB);
	vert->set(vertex_glsl);
	frag->set(frag_glsl);
	return new oglProgramObject(vert, frag);
}
