// Matrix34 and the matrix toolkit: rigid motions as 3 rows of 4 floats, the
// fourth column the translation, applied to a point p as M * p.
//
//   Matrix34 m; MTX_Identity(m); MTX_Rotation(m, pitch, heading, bank);
//   MTX_Multiply(view, world, toCamera);   // out may be either input
//
// A rotation is Ry(heading) * Rx(pitch) * Rz(bank); angles in radians.
#pragma once

struct Matrix34 {
  float m[3][4];
};

void MTX_Identity(Matrix34& out);
void MTX_Multiply(const Matrix34& a, const Matrix34& b, Matrix34& out);
void MTX_Rotation(Matrix34& out, float pitch, float heading, float bank);
void MTX_RotateVector(float v[3], float pitch, float heading, float bank);
float MTX_Angle(float a, float b);
