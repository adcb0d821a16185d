#pragma once

#include "math/trig.h"

// Four single-precision components; arrays of these are the point cloud.
struct Vec4 {
    float x;
    float y;
    float z;
    float w;
};

// Sixteen cells, row by row, applied to column vectors. Default is the identity.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static Mat4 identity() { return Mat4{}; }

    // Rotation about X by 0.3 rad; the cells are fixed constants, not computed at run time.
    static Mat4 tiltX()
    {
        constexpr float c = 0.9553365f;   // bits 0x3F7490EF
        constexpr float s = 0.29552022f;  // bits 0x3E974E6D
        return Mat4{{1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1}};
    }

    static Mat4 rotationY(float a)
    {
        const float s = sinNearest(a);
        const float c = cosNearest(a);
        return Mat4{{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}};
    }

    // Applies `first`, then `second`: R = second * first, products summed left to right.
    static Mat4 compose(const Mat4& first, const Mat4& second)
    {
        const float* p = first.m;
        const float* q = second.m;
        Mat4 r;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                r.m[4 * i + j] = q[4 * i + 0] * p[0 + j] + q[4 * i + 1] * p[4 + j] + q[4 * i + 2] * p[8 + j] +
                                 q[4 * i + 3] * p[12 + j];
            }
        }
        return r;
    }

    static Vec4 transform(const Mat4& a, const Vec4& v)
    {
        const float* m = a.m;
        return Vec4{m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3] * v.w,
                    m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7] * v.w,
                    m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11] * v.w,
                    m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15] * v.w};
    }

    // As transform with w taken as 1: the stored w is never read.
    static Vec4 transformPoint(const Mat4& a, const Vec4& v)
    {
        const float* m = a.m;
        return Vec4{m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                    m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11],
                    m[12] * v.x + m[13] * v.y + m[14] * v.z + m[15]};
    }
};
